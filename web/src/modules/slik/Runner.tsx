import { Button, Paper, Stack, Title } from '@mantine/core';
import { Play } from 'lucide-react';
import { useState } from 'react';
import type { ReportRow } from '../../api/types';
import { getSession, isAdmin } from '../../auth/session';
import { initialSteps } from '../../lib/jobSequence';
import { RunControls } from '../../components/reports/StepList';
import { jobLabel, runCodes, type JobQuery } from './api';
import { DefaultJobConfirm } from './DefaultJobConfirm';
import { clearRun, requestStop, startRun, useRun } from './runStore';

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
  const running = !!run?.running;
  const prefix = report.prefix_table ?? '';
  const q: JobQuery = { periode: report.periode ?? '', prefixTable: prefix, ...lunasDates(prefix) };
  const begin = (withDefault: boolean) => {
    setConfirming(false);
    void startRun(runCodes(admin, withDefault), q, report.nama_laporan ?? prefix);
  };
  return (
    <Paper withBorder p="md">
      <Stack>
        <Title order={4}>Proses: {report.nama_laporan}</Title>
        <RunControls run={run} prefix={prefix} labelOf={jobLabel} requestStop={requestStop} clearRun={clearRun}
          idleSteps={initialSteps(runCodes(admin, true))}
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
