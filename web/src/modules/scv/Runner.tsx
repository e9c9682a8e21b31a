import { Button, Checkbox, Group, Paper, Stack, Text, Title } from '@mantine/core';
import { Play } from 'lucide-react';
import { useState } from 'react';
import type { ReportRow } from '../../api/types';
import { useServerProgress } from '../../lib/useServerProgress';
import { RunControls, ServerStatusBadge } from '../../components/reports/StepList';
import { jobProgress, runCodes, SCV_TASKS, taskLabel, UPDATE_DATA } from './api';
import { clearRun, requestStop, startRun, useRun } from './runStore';

const CODES = SCV_TASKS.map((t) => t.code);

export function Runner({ report }: { report: ReportRow }) {
  const [picked, setPicked] = useState<string[]>(CODES);
  const run = useRun();
  const running = !!run?.running;
  const server = useServerProgress('scv', CODES, jobProgress, !running);
  const prefix = report.prefix_table ?? '';
  const codes = runCodes(picked);
  return (
    <Paper withBorder p="md">
      <Stack>
        <Title order={4}>Proses perhitungan: {report.nama_laporan}</Title>
        <Stack gap="xs" data-testid="scv-tasks">
          {SCV_TASKS.map((t, i) => {
            const p = server.get(t.code);
            const always = t.code === UPDATE_DATA;
            return (
              <Group key={t.code} gap={6} wrap="nowrap" data-task={t.code}>
                <Checkbox label={`${i + 1}. ${t.label}`} data-code={t.code} disabled={running || always}
                  checked={always || picked.includes(t.code)}
                  onChange={(e) => {
                    const on = e.currentTarget.checked;
                    setPicked((cur) => (on ? [...cur, t.code] : cur.filter((c) => c !== t.code)));
                  }} />
                {always && <Text size="xs" c="dimmed">(selalu dijalankan terakhir)</Text>}
                {!running && <ServerStatusBadge p={p} />}
              </Group>
            );
          })}
        </Stack>
        <RunControls run={run} prefix={prefix} labelOf={taskLabel} requestStop={requestStop} clearRun={clearRun}
          idleHint="Tahap dijalankan berurutan; tahap berikutnya dimulai setelah yang sebelumnya selesai. Bila satu tahap gagal atau dihentikan, tahap sisanya dilewati.">
          <Button leftSection={<Play size={16} />} disabled={running} data-testid="run-scv"
            onClick={() => startRun(codes, report.periode ?? '', prefix, report.nama_laporan ?? prefix)}>
            Jalankan ({codes.length} tahap)
          </Button>
        </RunControls>
      </Stack>
    </Paper>
  );
}
