import { Alert, Badge, Button, Checkbox, Group, Paper, SimpleGrid, Stack, Text, Title } from '@mantine/core';
import { useQueries } from '@tanstack/react-query';
import { Play, RefreshCw, Square } from 'lucide-react';
import { useState } from 'react';
import type { ReportRow } from '../../api/types';
import { StepList } from '../lapbul/StepList';
import { jobProgress } from './api';
import { OBOX_FORMS, UPDATE_DATA_CODE, labelOf } from './forms';
import { clearRun, requestStop, startRun, useRun } from './runStore';

const SERVER_STATUS: Record<string, string> = { done: 'selesai', error: 'gagal', stopped: 'dihentikan' };
const CODES = [...OBOX_FORMS.map((f) => f.code), UPDATE_DATA_CODE];

export function Runner({ report }: { report: ReportRow }) {
  const [selected, setSelected] = useState<string[]>([]);
  const run = useRun();
  const running = !!run?.running;
  const results = useQueries({
    queries: CODES.map((code) => ({
      queryKey: ['obox-progress', code],
      queryFn: () => jobProgress(code),
      enabled: !running,
      refetchInterval: (q: { state: { data?: { status: string } } }) => (q.state.data?.status === 'processing' ? 1500 : false),
    })),
  });
  const prefix = report.prefix_table ?? '';
  const go = (codes: string[]) => startRun(codes, report.periode ?? '', prefix, report.nama_laporan ?? prefix);
  return (
    <Paper withBorder p="md">
      <Stack>
        <Group justify="space-between">
          <Title order={4}>Proses form: {report.nama_laporan}</Title>
          <Group>
            <Button variant="default" size="xs" onClick={() => setSelected(OBOX_FORMS.map((f) => f.code))} disabled={running}>Pilih semua</Button>
            <Button variant="default" size="xs" onClick={() => setSelected([])} disabled={running}>Kosongkan</Button>
          </Group>
        </Group>
        <Checkbox.Group value={selected} onChange={setSelected} label="Form yang dihitung">
          <SimpleGrid cols={{ base: 2, sm: 3, lg: 4 }} mt="xs">
            {OBOX_FORMS.map((f, i) => {
              const p = results[i].data;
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
          <Button leftSection={<Play size={16} />} disabled={running || selected.length === 0} data-testid="run-forms"
            onClick={() => go(OBOX_FORMS.map((f) => f.code).filter((c) => selected.includes(c)))}>
            Jalankan form terpilih ({selected.length})
          </Button>
          <Button leftSection={<RefreshCw size={16} />} variant="light" disabled={running} onClick={() => go([UPDATE_DATA_CODE])}>Update Data</Button>
          <Button leftSection={<Square size={16} />} color="red" variant="light" disabled={!running} onClick={requestStop} data-testid="stop-run">
            Hentikan
          </Button>
          {run && !running && <Button variant="subtle" onClick={clearRun}>Tutup hasil</Button>}
        </Group>
        {run && run.prefix !== prefix && <Alert color="blue">Proses berikut milik laporan {run.title}.</Alert>}
        {run && <StepList steps={run.steps} labelOf={labelOf} />}
        {!run && <Text size="sm" c="dimmed">Pilih form lalu jalankan; form dihitung satu per satu.</Text>}
      </Stack>
    </Paper>
  );
}
