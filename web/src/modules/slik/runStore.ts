// The SLIK run (its jobs one after another) lives outside the page,
// so the user can leave the page while it runs and find it again on return.
import { useSyncExternalStore } from 'react';
import { runSequence, type RunControl, type Step } from '../../lib/jobSequence';
import { jobProgress, startJob, stopJob, type JobQuery } from './api';

export interface RunState {
  prefix: string;
  title: string;
  steps: Step[];
  running: boolean;
}

let state: RunState | null = null;
let control: RunControl = { stopRequested: false };
const listeners = new Set<() => void>();

function emit(next: RunState | null) {
  state = next;
  listeners.forEach((l) => l());
}

export function useRun(): RunState | null {
  return useSyncExternalStore(
    (l) => {
      listeners.add(l);
      return () => listeners.delete(l);
    },
    currentRun,
  );
}

export const currentRun = (): RunState | null => state;

export async function startRun(codes: string[], q: JobQuery, title: string): Promise<void> {
  if (state?.running) return;
  control = { stopRequested: false };
  const driver = {
    start: (c: string) => startJob(c, q),
    progress: jobProgress,
    stop: async (c: string) => {
      await stopJob(c);
    },
    sleep: (ms: number) => new Promise<void>((r) => setTimeout(r, ms)),
  };
  const prefix = q.prefixTable;
  emit({ prefix, title, steps: [], running: true });
  const steps = await runSequence(codes, driver, control, (s) => emit({ prefix, title, steps: s, running: true }));
  emit({ prefix, title, steps, running: false });
}

export function requestStop(): void {
  control.stopRequested = true;
}

export function clearRun(): void {
  if (!state?.running) emit(null);
}
