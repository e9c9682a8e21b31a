import { Button, Paper, Stack, Title } from '@mantine/core';
import { Play } from 'lucide-react';
import { useState } from 'react';
import type { ReportRow } from '../../api/types';
import { getSession, isAdmin } from '../../auth/session';
import { dismissPlan, reportBusy, serverSteps, unfinishedPlan } from '../../lib/runBook';
import { useReportRuns } from '../../lib/useReportRuns';
import { PlanNotice, RunControls, RunningNotice, RunSummary } from '../../components/reports/StepList';
import { fetchRuns, jobLabel, runCodes, stopJob, type JobQuery } from './api';
import { DefaultJobConfirm } from './DefaultJobConfirm';
import { clearRun, requestStop, startRun, useRun } from './runStore';
import { ReportNotices } from '../../components/reports/ReportNotices';

// "20240101_20240131_LUNAS" → the two paid-off dates the jobs filter on.
export function lunasDates(prefix: string): { tglLunasMulai?: string; tglLunasSelesai?: string } {
  const m = /^(\d{4})(\d{2})(\d{2})_(\d{4})(\d{2})(\d{2})_LUNAS$/.exec(prefix);
  if (!m) return {};
  return { tglLunasMulai: `${m[1]}-${m[2]}-${m[3]}`, tglLunasSelesai: `${m[4]}-${m[5]}-${m[6]}` };
}

export function Runner({ report }: { report: ReportRow }) {
  const run = useRun();
  const admin = isAdmin(getSession());
  const [confirming, setConfirming] = useState(false);
  const [, setPlanSeen] = useState(0);
  const own = !!run?.running;
  const prefix = report.prefix_table ?? '';
  const runs = useReportRuns('slik', fetchRuns, prefix, own);
  // Any user's step of this report keeps the button off until it ends.
  const running = own || reportBusy(runs);
  const q: JobQuery = { periode: report.periode ?? '', prefixTable: prefix, ...lunasDates(prefix) };
  const title = report.nama_laporan ?? prefix;
  const begin = (withDefault: boolean) => {
    setConfirming(false);
    void startRun(runCodes(admin, withDefault), q, title);
  };
  const plan = !run || run.prefix !== prefix ? unfinishedPlan('slik', prefix, runs) : null;
  return (
    <Paper withBorder p="md">
      <Stack>
        <Title order={4}>Proses: {report.nama_laporan}</Title>
        <ReportNotices scope="slik" fetchRuns={fetchRuns} report={report} />
        <RunningNotice runs={runs} labelOf={jobLabel} own={own} stop={(c) => stopJob(c, prefix)} />
        {plan && <PlanNotice plan={plan} prefix={prefix} runs={runs} labelOf={jobLabel}
          onResume={(rest) => void startRun(rest, q, title)}
          onDrop={() => {
            dismissPlan('slik', prefix, plan);
            setPlanSeen((n) => n + 1);
          }} />}
        {run && run.prefix === prefix && <RunSummary steps={run.steps} running={own} labelOf={jobLabel} prefix={prefix}
          stopped={!!run.stopped} />}
        <RunControls run={run} prefix={prefix} labelOf={jobLabel} requestStop={requestStop} clearRun={clearRun} runs={runs}
          idleSteps={serverSteps(runCodes(admin, true), runs)}
          idleHint={'Tahapan dijalankan berurutan; tahap berikutnya dimulai setelah tahap sebelumnya selesai.' +
            (admin ? '' : ' Normalisasi data default hanya dapat dijalankan oleh administrator.')}>
          <Button leftSection={<Play size={16} />} disabled={running} data-testid="run-slik"
            onClick={() => (admin ? setConfirming(true) : begin(false))}>
            Proses SLIK
          </Button>
        </RunControls>
      </Stack>
      <DefaultJobConfirm opened={confirming} onCancel={() => setConfirming(false)} onSkip={() => begin(false)}
        onConfirm={() => begin(true)} />
    </Paper>
  );
}
