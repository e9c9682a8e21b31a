import { Button, Checkbox, Group, Paper, Stack, Text, Title } from '@mantine/core';
import { Play } from 'lucide-react';
import { useState } from 'react';
import type { ReportRow } from '../../api/types';
import { dismissPlan, reportBusy, unfinishedPlan } from '../../lib/runBook';
import { confirmSent } from '../../api/client';
import { rerunOfSent } from '../../lib/reportState';
import { useReportRuns } from '../../lib/useReportRuns';
import { confirmChange } from '../../shell/prompt';
import { PlanNotice, RunBadge, RunControls, RunningNotice } from '../../components/reports/StepList';
import { fetchRuns, runCodes, SCV_TASKS, stopJob, taskLabel, UPDATE_DATA } from './api';
import { clearRun, requestStop, startRun, useRun } from './runStore';
import { ReportNotices } from '../../components/reports/ReportNotices';

const CODES = SCV_TASKS.map((t) => t.code);

export function Runner({ report }: { report: ReportRow }) {
  const [picked, setPicked] = useState<string[]>(CODES);
  const [, setPlanSeen] = useState(0);
  const run = useRun();
  const own = !!run?.running;
  const prefix = report.prefix_table ?? '';
  const runs = useReportRuns('scv', fetchRuns, prefix, own);
  const busy = own || reportBusy(runs);
  const codes = runCodes(picked);
  const title = report.nama_laporan ?? prefix;
  const plan = !run || run.prefix !== prefix ? unfinishedPlan('scv', prefix, runs) : null;
  return (
    <Paper withBorder p="md">
      <Stack>
        <Title order={4}>Proses perhitungan: {report.nama_laporan}</Title>
        <ReportNotices scope="scv" fetchRuns={fetchRuns} report={report} />
        <RunningNotice runs={runs} labelOf={taskLabel} own={own} stop={(c) => stopJob(c, prefix)} />
        {plan && <PlanNotice plan={plan} prefix={prefix} runs={runs} labelOf={taskLabel}
          onResume={(rest) => void startRun(rest, report.periode ?? '', prefix, title)}
          onDrop={() => {
            dismissPlan('scv', prefix, plan);
            setPlanSeen((n) => n + 1);
          }} />}
        <Stack gap="xs" data-testid="scv-tasks">
          {SCV_TASKS.map((t, i) => {
            const always = t.code === UPDATE_DATA;
            return (
              <Group key={t.code} gap={6} wrap="nowrap" data-task={t.code} align="flex-start">
                <Checkbox label={`${i + 1}. ${t.label}`} data-code={t.code} disabled={busy || always}
                  checked={always || picked.includes(t.code)}
                  onChange={(e) => {
                    const on = e.currentTarget.checked;
                    setPicked((cur) => (on ? [...cur, t.code] : cur.filter((c) => c !== t.code)));
                  }} />
                {always && <Text size="xs" c="dimmed">(selalu dijalankan terakhir)</Text>}
                <RunBadge runs={runs} code={t.code} />
              </Group>
            );
          })}
        </Stack>
        <RunControls run={run} prefix={prefix} labelOf={taskLabel} requestStop={requestStop} clearRun={clearRun} runs={runs}
          idleHint="Tahap dijalankan berurutan; tahap berikutnya dimulai setelah yang sebelumnya selesai. Bila satu tahap gagal atau dihentikan, tahap sisanya dilewati.">
          <Button leftSection={<Play size={16} />} disabled={busy} data-testid="run-scv"
            onClick={() => {
              const begin = () => startRun(codes, report.periode ?? '', prefix, title);
              const sent = rerunOfSent(report, codes.map(taskLabel).join(', '));
              // Agreed here, the server's own refusal of a sent report is not asked again.
              if (sent) confirmChange('Hitung ulang laporan yang sudah dilaporkan?', sent, 'Hitung ulang', () => {
                confirmSent(prefix);
                void begin();
              });
              else void begin();
            }}>
            Jalankan ({codes.length} tahap)
          </Button>
        </RunControls>
      </Stack>
    </Paper>
  );
}
