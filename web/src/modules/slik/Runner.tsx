import { Alert, Button, Group, Paper, Stack, Text, Title } from '@mantine/core';
import { Play, Square } from 'lucide-react';
import type { ReportRow } from '../../api/types';
import { StepList } from '../lapbul/StepList';
import { JOB_CODES, jobLabel, type JobQuery } from './api';
import { clearRun, requestStop, startRun, useRun } from './runStore';

// "20240101_20240131_LUNAS" → the two paid-off dates the jobs filter on.
export function lunasDates(prefix: string): { tglLunasMulai?: string; tglLunasSelesai?: string } {
  const m = /^(\d{4})(\d{2})(\d{2})_(\d{4})(\d{2})(\d{2})_LUNAS$/.exec(prefix);
  if (!m) return {};
  return { tglLunasMulai: `${m[1]}-${m[2]}-${m[3]}`, tglLunasSelesai: `${m[4]}-${m[5]}-${m[6]}` };
}

export function Runner({ report }: { report: ReportRow }) {
  const run = useRun();
  const running = !!run?.running;
  const prefix = report.prefix_table ?? '';
  const q: JobQuery = { periode: report.periode ?? '', prefixTable: prefix, ...lunasDates(prefix) };
  return (
    <Paper withBorder p="md">
      <Stack>
        <Title order={4}>Proses: {report.nama_laporan}</Title>
        <Group>
          <Button leftSection={<Play size={16} />} disabled={running} data-testid="run-slik"
            onClick={() => startRun(JOB_CODES, q, report.nama_laporan ?? prefix)}>
            Proses SLIK
          </Button>
          <Button leftSection={<Square size={16} />} color="red" variant="light" disabled={!running} onClick={requestStop}
            data-testid="stop-run">
            Hentikan
          </Button>
          {run && !running && <Button variant="subtle" onClick={clearRun}>Tutup hasil</Button>}
        </Group>
        {run && run.prefix !== prefix && <Alert color="blue">Proses berikut milik laporan {run.title}.</Alert>}
        {run && <StepList steps={run.steps} labelOf={jobLabel} />}
        {!run && (
          <Text size="sm" c="dimmed">
            Persiapan tabel dijalankan lebih dulu, lalu perhitungan segmen SLIK dimulai setelah persiapan selesai.
          </Text>
        )}
      </Stack>
    </Paper>
  );
}
