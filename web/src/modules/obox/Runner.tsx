import { Button, Checkbox, Group, Paper, SimpleGrid, Stack, Title } from '@mantine/core';
import { Play, RefreshCw } from 'lucide-react';
import { useState } from 'react';
import type { ReportRow } from '../../api/types';
import { useServerProgress } from '../../lib/useServerProgress';
import { RunControls, ServerStatusBadge } from '../lapbul/StepList';
import { jobProgress } from './api';
import { OBOX_FORMS, UPDATE_DATA_CODE, labelOf } from './forms';
import { clearRun, requestStop, startRun, useRun } from './runStore';

const CODES = [...OBOX_FORMS.map((f) => f.code), UPDATE_DATA_CODE];

export function Runner({ report }: { report: ReportRow }) {
  const [selected, setSelected] = useState<string[]>([]);
  const run = useRun();
  const running = !!run?.running;
  const server = useServerProgress('obox', CODES, jobProgress, !running);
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
            {OBOX_FORMS.map((f) => {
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
          idleHint="Pilih form lalu jalankan; form dihitung satu per satu.">
          <Button leftSection={<Play size={16} />} disabled={running || selected.length === 0} data-testid="run-forms"
            onClick={() => go(OBOX_FORMS.map((f) => f.code).filter((c) => selected.includes(c)))}>
            Jalankan form terpilih ({selected.length})
          </Button>
          <Button leftSection={<RefreshCw size={16} />} variant="light" disabled={running} onClick={() => go([UPDATE_DATA_CODE])}>Update Data</Button>
        </RunControls>
      </Stack>
    </Paper>
  );
}
