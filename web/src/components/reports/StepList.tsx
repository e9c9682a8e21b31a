import { Alert, Badge, Button, Group, Progress, Stack, Text } from '@mantine/core';
import { Square } from 'lucide-react';
import { type ReactNode, useEffect, useRef } from 'react';
import type { JobProgress } from '../../api/types';
import { isWarning, summarize, type Step, type StepState } from '../../lib/jobSequence';
import type { RunState } from '../../lib/runStore';

const COLORS: Record<StepState, string> = {
  waiting: 'gray', processing: 'blue', done: 'green', error: 'red', stopped: 'orange', skipped: 'gray',
};
const LABELS: Record<StepState, string> = {
  waiting: 'menunggu', processing: 'berjalan', done: 'selesai', error: 'gagal', stopped: 'dihentikan', skipped: 'dilewati',
};

export function StepList({ steps, labelOf }: { steps: Step[]; labelOf: (code: string) => string }) {
  // On a laptop screen the list starts below the fold: the step under way, or
  // else the first that failed, is brought into view whenever it changes.
  const box = useRef<HTMLDivElement>(null);
  const focus = steps.find((s) => s.state === 'processing')?.code ?? steps.find((s) => s.state === 'error')?.code;
  useEffect(() => {
    if (!focus) return;
    box.current?.querySelector(`[data-code="${CSS.escape(focus)}"]`)?.scrollIntoView?.({ block: 'nearest' });
  }, [focus]);
  return (
    <Stack gap="xs" data-testid="run-steps" ref={box}>
      {steps.map((s) => (
        <div key={s.code} data-code={s.code} data-state={s.state}>
          <Group justify="space-between" wrap="nowrap">
            <Text size="sm" fw={500}>{labelOf(s.code)}</Text>
            <Badge color={isWarning(s) ? 'yellow' : COLORS[s.state]} variant="light" data-warning={isWarning(s) || undefined}>
              {isWarning(s) ? 'selesai, periksa' : LABELS[s.state]}
            </Badge>
          </Group>
          <Progress value={s.state === 'waiting' || s.state === 'skipped' ? 0 : s.progress}
            color={isWarning(s) ? 'yellow' : COLORS[s.state]}
            animated={s.state === 'processing'} aria-label={`Progres ${labelOf(s.code)}`} />
          {s.message && <Text size="xs" c={s.state === 'error' ? 'red' : isWarning(s) ? 'yellow.8' : 'dimmed'}>{s.message}</Text>}
        </div>
      ))}
    </Stack>
  );
}

const SERVER_STATUS: Record<string, string> = { done: 'selesai', error: 'gagal', stopped: 'dihentikan' };

// A job's last state on the server, beside its checkbox, with its final message
// on hover; nothing while idle.
export function ServerStatusBadge({ p }: { p: JobProgress | undefined }) {
  if (!p || p.status === 'idle') return null;
  const warn = isWarning({ state: p.status as StepState, message: p.message ?? '' });
  const color = warn ? 'yellow' : p.status === 'done' ? 'green' : p.status === 'processing' ? 'blue' : 'red';
  return (
    // Never shrinks: a narrow column wraps the form's label instead of cutting the status.
    <Badge size="xs" variant="light" color={color} title={p.message} data-status={p.status} style={{ flexShrink: 0 }}>
      {p.status === 'processing' ? `${p.progress}%` : warn ? 'periksa' : (SERVER_STATUS[p.status] ?? p.status)}
    </Badge>
  );
}

// The outcome of a run in one place at the top: what failed, what was skipped
// and what ended with a warning, named at once.
export function RunSummary({ steps, running, labelOf }: { steps: Step[]; running: boolean; labelOf: (code: string) => string }) {
  const { failed, skipped, warned } = summarize(steps);
  const names = (codes: string[]) => codes.map(labelOf).join(', ');
  if (failed.length === 0 && warned.length === 0 && (running || skipped.length === 0)) return null;
  return (
    <Alert color={failed.length ? 'red' : 'yellow'} data-testid="run-summary"
      title={failed.length ? `${failed.length} form gagal${running ? ' — proses berlanjut untuk form lain' : ''}` : 'Selesai dengan catatan'}>
      {failed.length > 0 && <Text size="sm">Gagal: {names(failed)}</Text>}
      {skipped.length > 0 && <Text size="sm">Dilewati: {names(skipped)}</Text>}
      {warned.length > 0 && <Text size="sm">Perlu diperiksa: {names(warned)}</Text>}
    </Alert>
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
