import { Alert, Badge, Button, Group, Progress, Stack, Text } from '@mantine/core';
import { Square } from 'lucide-react';
import type { ReactNode } from 'react';
import type { JobProgress } from '../../api/types';
import type { Step, StepState } from '../../lib/jobSequence';
import type { RunState } from '../../lib/runStore';

const COLORS: Record<StepState, string> = {
  waiting: 'gray', processing: 'blue', done: 'green', error: 'red', stopped: 'orange', skipped: 'gray',
};
const LABELS: Record<StepState, string> = {
  waiting: 'menunggu', processing: 'berjalan', done: 'selesai', error: 'gagal', stopped: 'dihentikan', skipped: 'dilewati',
};

export function StepList({ steps, labelOf }: { steps: Step[]; labelOf: (code: string) => string }) {
  return (
    <Stack gap="xs" data-testid="run-steps">
      {steps.map((s) => (
        <div key={s.code} data-code={s.code} data-state={s.state}>
          <Group justify="space-between" wrap="nowrap">
            <Text size="sm" fw={500}>{labelOf(s.code)}</Text>
            <Badge color={COLORS[s.state]} variant="light">{LABELS[s.state]}</Badge>
          </Group>
          <Progress value={s.state === 'waiting' || s.state === 'skipped' ? 0 : s.progress} color={COLORS[s.state]}
            animated={s.state === 'processing'} aria-label={`Progres ${labelOf(s.code)}`} />
          {s.message && <Text size="xs" c={s.state === 'error' ? 'red' : 'dimmed'}>{s.message}</Text>}
        </div>
      ))}
    </Stack>
  );
}

const SERVER_STATUS: Record<string, string> = { done: 'selesai', error: 'gagal', stopped: 'dihentikan' };

// A job's last state on the server, beside its checkbox; nothing while idle.
export function ServerStatusBadge({ p }: { p: JobProgress | undefined }) {
  if (!p || p.status === 'idle') return null;
  return (
    <Badge size="xs" variant="light" color={p.status === 'done' ? 'green' : p.status === 'processing' ? 'blue' : 'red'}>
      {p.status === 'processing' ? `${p.progress}%` : (SERVER_STATUS[p.status] ?? p.status)}
    </Badge>
  );
}

interface RunControlsProps {
  run: RunState | null;
  prefix: string;
  labelOf: (code: string) => string;
  requestStop: () => void;
  clearRun: () => void;
  idleHint: string;
  // Steps shown before any run, when the page lists what a run will do.
  idleSteps?: Step[];
  children: ReactNode;
}

// The start buttons (children) with stop and close beside them, then the run's steps.
export function RunControls({ run, prefix, labelOf, requestStop, clearRun, idleHint, idleSteps, children }: RunControlsProps) {
  const running = !!run?.running;
  return (
    <>
      <Group>
        {children}
        <Button leftSection={<Square size={16} />} color="red" variant="light" disabled={!running} onClick={requestStop}
          data-testid="stop-run">
          Hentikan
        </Button>
        {run && !running && <Button variant="subtle" onClick={clearRun}>Tutup hasil</Button>}
      </Group>
      {run && run.prefix !== prefix && <Alert color="blue">Proses berikut milik laporan {run.title}.</Alert>}
      {(run || idleSteps) && <StepList steps={run ? run.steps : idleSteps!} labelOf={labelOf} />}
      {!run && <Text size="sm" c="dimmed">{idleHint}</Text>}
    </>
  );
}
