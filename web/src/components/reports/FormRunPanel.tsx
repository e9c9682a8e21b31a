import { Box, Button, Checkbox, Group, Paper, SimpleGrid, Stack, Title } from '@mantine/core';
import type { DependsOn } from '../../lib/jobSequence';
import { Play, RefreshCw } from 'lucide-react';
import { useState, type ReactNode } from 'react';
import type { ReportRow } from '../../api/types';
import { reportTitle } from '../../lib/format';
import { dismissPlan, reportBusy, runningNow, unfinishedPlan, type ReportRuns } from '../../lib/runBook';
import type { createPeriodRunStore } from '../../lib/runStore';
import { confirmSent } from '../../api/client';
import { rerunOfSent } from '../../lib/reportState';
import { useReportRuns } from '../../lib/useReportRuns';
import { runOrder, selectAll } from '../../lib/runSelection';
import { confirmChange } from '../../shell/prompt';
import { PlanNotice, RunBadge, RunControls, RunningNotice, RunSummary } from './StepList';
import { ReportNotices } from './ReportNotices';

interface Props {
  report: ReportRow;
  // The module's scope (runs, kept plans), its forms in run order and its update-data job.
  scope: string;
  forms: { code: string; label: string }[];
  updateCode: string;
  // What the update-data job does to the report, said before it runs.
  updateConfirm: (reportName: string) => string;
  labelOf: (code: string) => string;
  fetchRuns: (prefixTable: string) => Promise<ReportRuns>;
  // Stops a form; with the report's prefix, whatever of that report runs.
  stopJob: (code: string, prefixTable?: string) => Promise<unknown>;
  // Which forms need an earlier one's result: a failed form skips only those.
  dependsOn?: DependsOn;
  store: ReturnType<typeof createPeriodRunStore>;
  idleHint: string;
  columns: number;
  // The update-data phase is offered beside the forms: "Pilih semua" takes it and the run starts it last.
  updateWithForms?: boolean;
  // Shown under the title: e.g. when the report's results were last made final.
  notice?: ReactNode;
  // Whether the panel says the report was sent or restored (its page may say it above every tab).
  notices?: boolean;
}

// A module's form-by-form run: pick forms, run them one after another, or run the update-data job.
export function FormRunPanel({ report, scope, forms, updateCode, updateConfirm, labelOf, fetchRuns, stopJob, dependsOn, store, idleHint, columns,
  updateWithForms = false, notice, notices = true }: Props) {
  const [selected, setSelected] = useState<string[]>([]);
  const [, setPlanSeen] = useState(0);
  const run = store.useRun();
  const prefix = report.prefix_table ?? '';
  const own = !!run?.running;
  const runs = useReportRuns(scope, fetchRuns, prefix, own);
  // Any user's run of this report keeps the controls off until it ends.
  const busy = own || reportBusy(runs);
  const runningCodes = new Set(runningNow(runs).map((r) => r.kode.toLowerCase()));
  const go = (codes: string[]) => store.startRun(codes, report.periode ?? '', prefix, report.nama_laporan ?? prefix, dependsOn);
  // A question the clerk agreed to that named the report as sent stands for the server's too.
  const goAsked = (codes: string[], sent: string | null) => {
    if (sent) confirmSent(prefix);
    void go(codes);
  };
  // The report's last run, anyone's, when it ended with forms still to run and no run of this tab shows it.
  const plan = !run || run.prefix !== prefix ? unfinishedPlan(scope, prefix, runs) : null;
  const choice = { forms, updateCode, updateWithForms };
  const offered = updateWithForms ? [...forms, { code: updateCode, label: labelOf(updateCode) }] : forms;
  // The update-data phase rewrites the report's tables: it is asked for before the run starts.
  const runSelected = () => {
    const codes = runOrder(choice, selected);
    const sent = rerunOfSent(report, codes.map(labelOf).join(', '));
    if (!codes.includes(updateCode)) {
      if (sent) confirmChange('Hitung ulang laporan yang sudah dilaporkan?', sent, 'Hitung ulang', () => goAsked(codes, sent));
      else void go(codes);
      return;
    }
    confirmChange('Jalankan Update Data?', [sent, updateConfirm(report.nama_laporan ?? reportTitle(report.kode_laporan, report.periode))].filter(Boolean).join(' '),
      'Jalankan Update Data', () => goAsked(codes, sent));
  };

  return (
    <Paper withBorder p="md">
      <Stack>
        <Group justify="space-between">
          <Title order={4}>Proses form: {report.nama_laporan}</Title>
          <Group>
            <Button variant="default" size="xs" onClick={() => setSelected(selectAll(choice))} disabled={busy} data-testid="select-all">Pilih semua</Button>
            <Button variant="default" size="xs" onClick={() => setSelected([])} disabled={busy}>Kosongkan</Button>
          </Group>
        </Group>
        {notice}
        {notices && <ReportNotices scope={scope} fetchRuns={fetchRuns} report={report} />}
        <RunningNotice runs={runs} labelOf={labelOf} own={own} stop={(c) => stopJob(c, prefix)} />
        {plan && <PlanNotice plan={plan} prefix={prefix} runs={runs} labelOf={labelOf}
          onResume={(codes) => void go(codes)}
          onDrop={() => {
            dismissPlan(scope, prefix, plan);
            setPlanSeen((n) => n + 1);
          }} />}
        {run && run.prefix === prefix && <RunSummary steps={run.steps} running={own} labelOf={labelOf} prefix={prefix}
          stopped={!!run.stopped} />}
        <Checkbox.Group value={selected} onChange={setSelected} label="Form yang dihitung">
          {/* A laptop's width (up to 1407 px) takes four columns at most, so a state's words fit under its form. */}
          <SimpleGrid cols={{ base: 2, sm: 3, lg: Math.min(columns, 4), xl: columns }} mt="xs">
            {/* The state under the form's name, never beside it: a laptop's narrow column has no room for both. */}
            {offered.map((f) => (
              <Stack key={f.code} gap={2} data-form={f.code}>
                <Checkbox value={f.code} label={f.label} disabled={busy || runningCodes.has(f.code.toLowerCase())}
                  data-code={f.code} />
                <Box pl={30}><RunBadge runs={runs} code={f.code} /></Box>
              </Stack>
            ))}
          </SimpleGrid>
        </Checkbox.Group>
        <RunControls run={run} prefix={prefix} labelOf={labelOf} requestStop={store.requestStop} clearRun={store.clearRun}
          idleHint={idleHint} runs={runs}>
          <Button leftSection={<Play size={16} />} disabled={busy || selected.length === 0} data-testid="run-forms"
            onClick={runSelected}>
            Jalankan form terpilih ({selected.length})
          </Button>
          <Button leftSection={<RefreshCw size={16} />} variant="light" disabled={busy} onClick={() => {
              const sent = rerunOfSent(report, 'Update Data');
              confirmChange('Jalankan Update Data?', [sent, updateConfirm(report.nama_laporan ?? reportTitle(report.kode_laporan, report.periode))].filter(Boolean).join(' '),
                'Jalankan Update Data', () => goAsked([updateCode], sent));
            }}
            data-testid="run-update">
            Update Data
          </Button>
          <RunBadge runs={runs} code={updateCode} />
        </RunControls>
      </Stack>
    </Paper>
  );
}
