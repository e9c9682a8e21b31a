import { Button, Checkbox, Group, Paper, SimpleGrid, Stack, Title } from '@mantine/core';
import type { DependsOn } from '../../lib/jobSequence';
import { Play, RefreshCw } from 'lucide-react';
import { useState } from 'react';
import type { JobProgress, ReportRow } from '../../api/types';
import type { createPeriodRunStore } from '../../lib/runStore';
import { useServerProgress } from '../../lib/useServerProgress';
import { confirmChange } from '../../shell/prompt';
import { RunControls, RunSummary, ServerStatusBadge } from './StepList';

interface Props {
  report: ReportRow;
  // The module's progress scope, its forms in run order and its update-data job.
  scope: string;
  forms: { code: string; label: string }[];
  updateCode: string;
  labelOf: (code: string) => string;
  jobProgress: (code: string, prefixTable?: string) => Promise<JobProgress>;
  // Which forms need an earlier one's result: a failed form skips only those.
  dependsOn?: DependsOn;
  store: ReturnType<typeof createPeriodRunStore>;
  idleHint: string;
  columns: number;
}

// A module's form-by-form run: pick forms, run them one after another, or run the update-data job.
export function FormRunPanel({ report, scope, forms, updateCode, labelOf, jobProgress, dependsOn, store, idleHint, columns }: Props) {
  const [selected, setSelected] = useState<string[]>([]);
  const run = store.useRun();
  const running = !!run?.running;
  const prefix = report.prefix_table ?? '';
  const server = useServerProgress(scope, [...forms.map((f) => f.code), updateCode], jobProgress, !running, prefix);
  const go = (codes: string[]) => store.startRun(codes, report.periode ?? '', prefix, report.nama_laporan ?? prefix, dependsOn);

  return (
    <Paper withBorder p="md">
      <Stack>
        <Group justify="space-between">
          <Title order={4}>Proses form: {report.nama_laporan}</Title>
          <Group>
            <Button variant="default" size="xs" onClick={() => setSelected(forms.map((f) => f.code))} disabled={running}>Pilih semua</Button>
            <Button variant="default" size="xs" onClick={() => setSelected([])} disabled={running}>Kosongkan</Button>
          </Group>
        </Group>
        {run && run.prefix === prefix && <RunSummary steps={run.steps} running={running} labelOf={labelOf} />}
        <Checkbox.Group value={selected} onChange={setSelected} label="Form yang dihitung">
          <SimpleGrid cols={{ base: 2, sm: 3, lg: columns }} mt="xs">
            {forms.map((f) => (
              <Group key={f.code} gap={6} wrap="nowrap">
                <Checkbox value={f.code} label={f.label} disabled={running} data-code={f.code} style={{ minWidth: 0 }} />
                {!running && <ServerStatusBadge p={server.get(f.code)} />}
              </Group>
            ))}
          </SimpleGrid>
        </Checkbox.Group>
        <RunControls run={run} prefix={prefix} labelOf={labelOf} requestStop={store.requestStop} clearRun={store.clearRun}
          idleHint={idleHint}>
          <Button leftSection={<Play size={16} />} disabled={running || selected.length === 0} data-testid="run-forms"
            onClick={() => go(forms.map((f) => f.code).filter((c) => selected.includes(c)))}>
            Jalankan form terpilih ({selected.length})
          </Button>
          <Button leftSection={<RefreshCw size={16} />} variant="light" disabled={running} onClick={() => confirmChange('Jalankan Update Data?',
              `Update Data menyesuaikan tabel form laporan ${report.nama_laporan ?? prefix} dengan neraca: baris form detail dan pos neraca diubah, dan setiap penyesuaian dicatat di audit.`,
              'Jalankan Update Data', () => go([updateCode]))}
            data-testid="run-update">
            Update Data
          </Button>
        </RunControls>
      </Stack>
    </Paper>
  );
}
