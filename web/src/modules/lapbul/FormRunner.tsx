import { Button, Checkbox, Group, Paper, SimpleGrid, Stack, Title } from '@mantine/core';
import { Play, RefreshCw } from 'lucide-react';
import { useState } from 'react';
import type { ReportRow } from '../../api/types';
import { useServerProgress } from '../../lib/useServerProgress';
import { jobProgress } from './api';
import { JOB_FORMS, UPDATE_DATA_CODE } from './forms';
import { clearRun, requestStop, startRun, useRun } from './runStore';
import { RunControls, ServerStatusBadge } from './StepList';

const labelOf = (code: string) =>
  code === UPDATE_DATA_CODE ? 'Update Data' : (JOB_FORMS.find((f) => f.code === code)?.label ?? `Form ${code}`);
const PROGRESS_CODES = [...JOB_FORMS.map((f) => f.code), UPDATE_DATA_CODE];

export function FormRunner({ report }: { report: ReportRow }) {
  const [selected, setSelected] = useState<string[]>([]);
  const run = useRun();
  const running = !!run?.running;
  const server = useServerProgress('lapbul', PROGRESS_CODES, jobProgress, !running);
  const prefix = report.prefix_table ?? '';
  const periode = report.periode ?? '';
  const go = (codes: string[]) => startRun(codes, periode, prefix, report.nama_laporan ?? prefix);

  return (
    <Paper withBorder p="md">
      <Stack>
        <Group justify="space-between">
          <Title order={4}>Proses form: {report.nama_laporan}</Title>
          <Group>
            <Button variant="default" size="xs" onClick={() => setSelected(JOB_FORMS.map((f) => f.code))} disabled={running}>Pilih semua</Button>
            <Button variant="default" size="xs" onClick={() => setSelected([])} disabled={running}>Kosongkan</Button>
          </Group>
        </Group>
        <Checkbox.Group value={selected} onChange={setSelected} label="Form yang dihitung">
          <SimpleGrid cols={{ base: 2, sm: 3, lg: 5 }} mt="xs">
            {JOB_FORMS.map((f) => {
              const p = server.get(f.code);
              return (
                <Group key={f.code} gap={6} wrap="nowrap">
                  <Checkbox value={f.code} label={f.label} disabled={running} data-code={f.code} />
                  {!running && <ServerStatusBadge p={p} />}
                </Group>
              );
            })}
          </SimpleGrid>
        </Checkbox.Group>
        <RunControls run={run} prefix={prefix} labelOf={labelOf} requestStop={requestStop} clearRun={clearRun}
          idleHint="Pilih form lalu jalankan; form dihitung satu per satu, form berikutnya dimulai setelah yang sebelumnya selesai.">
          <Button leftSection={<Play size={16} />} disabled={running || selected.length === 0}
            onClick={() => go(JOB_FORMS.map((f) => f.code).filter((c) => selected.includes(c)))} data-testid="run-forms">
            Jalankan form terpilih ({selected.length})
          </Button>
          <Button leftSection={<RefreshCw size={16} />} variant="light" disabled={running} onClick={() => go([UPDATE_DATA_CODE])}
            data-testid="run-update">
            Update Data
          </Button>
        </RunControls>
      </Stack>
    </Paper>
  );
}
