import { Alert, Badge, Button, Checkbox, Group, Paper, SimpleGrid, Stack, Text, Title } from '@mantine/core';
import { useQueries } from '@tanstack/react-query';
import { Play, RefreshCw, Square } from 'lucide-react';
import { useState } from 'react';
import type { ReportRow } from '../../api/types';
import { jobProgress } from './api';
import { JOB_FORMS, UPDATE_DATA_CODE } from './forms';
import { clearRun, requestStop, startRun, useRun } from './runStore';
import { StepList } from './StepList';

const SERVER_STATUS: Record<string, string> = { done: 'selesai', error: 'gagal', stopped: 'dihentikan' };

const labelOf = (code: string) =>
  code === UPDATE_DATA_CODE ? 'Update Data' : (JOB_FORMS.find((f) => f.code === code)?.label ?? `Form ${code}`);

// The last known state of each job on the server, for a page opened while jobs
// run (or after a reload); polled only while one of them is processing.
function useServerProgress(enabled: boolean) {
  const codes = [...JOB_FORMS.map((f) => f.code), UPDATE_DATA_CODE];
  const results = useQueries({
    queries: codes.map((code) => ({
      queryKey: ['lapbul-progress', code],
      queryFn: () => jobProgress(code),
      enabled,
      refetchInterval: (q: { state: { data?: { status: string } } }) =>
        q.state.data?.status === 'processing' ? 1500 : false,
    })),
  });
  return new Map(codes.map((c, i) => [c, results[i].data]));
}

export function FormRunner({ report }: { report: ReportRow }) {
  const [selected, setSelected] = useState<string[]>([]);
  const run = useRun();
  const running = !!run?.running;
  const server = useServerProgress(!running);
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
                  {!running && p && p.status !== 'idle' && (
                    <Badge size="xs" variant="light" color={p.status === 'done' ? 'green' : p.status === 'processing' ? 'blue' : 'red'}>
                      {p.status === 'processing' ? `${p.progress}%` : (SERVER_STATUS[p.status] ?? p.status)}
                    </Badge>
                  )}
                </Group>
              );
            })}
          </SimpleGrid>
        </Checkbox.Group>
        <Group>
          <Button leftSection={<Play size={16} />} disabled={running || selected.length === 0}
            onClick={() => go(JOB_FORMS.map((f) => f.code).filter((c) => selected.includes(c)))} data-testid="run-forms">
            Jalankan form terpilih ({selected.length})
          </Button>
          <Button leftSection={<RefreshCw size={16} />} variant="light" disabled={running} onClick={() => go([UPDATE_DATA_CODE])}
            data-testid="run-update">
            Update Data
          </Button>
          <Button leftSection={<Square size={16} />} color="red" variant="light" disabled={!running} onClick={requestStop}
            data-testid="stop-run">
            Hentikan
          </Button>
          {run && !running && <Button variant="subtle" onClick={clearRun}>Tutup hasil</Button>}
        </Group>
        {run && run.prefix !== prefix && (
          <Alert color="blue">Proses berikut milik laporan {run.title}.</Alert>
        )}
        {run && <StepList steps={run.steps} labelOf={labelOf} />}
        {!run && <Text size="sm" c="dimmed">Pilih form lalu jalankan; form dihitung satu per satu, form berikutnya dimulai setelah yang sebelumnya selesai.</Text>}
      </Stack>
    </Paper>
  );
}
