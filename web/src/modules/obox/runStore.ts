// The OBOX form-by-form run, kept outside the page so it survives leaving it.
import { useSyncExternalStore } from 'react';
import { runSequence, type RunControl, type Step } from '../../lib/jobSequence';
import { jobProgress, startJob, stopJob } from './api';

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
    () => state,
  );
}

export async function startRun(codes: string[], periode: string, prefix: string, title: string): Promise<void> {
  if (state?.running) return;
  control = { stopRequested: false };
  const driver = {
    start: (c: string) => startJob(c, periode, prefix),
    progress: jobProgress,
    stop: async (c: string) => {
      await stopJob(c);
    },
    sleep: (ms: number) => new Promise<void>((r) => setTimeout(r, ms)),
  };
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
