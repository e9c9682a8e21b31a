// A job run (a sequence of server jobs) that lives outside the page, so the user
// can leave the page while it runs and find it again on return. Each module makes
// one store with its own start/progress/stop calls.
import { useSyncExternalStore } from 'react';
import { runSequence, type DependsOn, type JobDriver, type RunControl, type Step } from './jobSequence';

export interface RunState {
  prefix: string;
  title: string;
  steps: Step[];
  running: boolean;
}

// The wait between polls is the browser's timer unless a test gives its own.
export type JobCalls = Omit<JobDriver, 'sleep'> & Partial<Pick<JobDriver, 'sleep'>>;

export interface RunStore {
  useRun(): RunState | null;
  getRun(): RunState | null;
  startRun(codes: string[], calls: JobCalls, prefix: string, title: string, dependsOn?: DependsOn): Promise<void>;
  requestStop(): void;
  clearRun(): void;
}

const sleep = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));

export function createRunStore(): RunStore {
  let state: RunState | null = null;
  let control: RunControl = { stopRequested: false };
  const listeners = new Set<() => void>();
  const emit = (next: RunState | null) => {
    state = next;
    listeners.forEach((l) => l());
  };
  const subscribe = (l: () => void) => {
    listeners.add(l);
    return () => {
      listeners.delete(l);
    };
  };
  const getRun = () => state;

  return {
    useRun: () => useSyncExternalStore(subscribe, getRun),
    getRun,
    async startRun(codes, calls, prefix, title, dependsOn) {
      if (state?.running) return;
      control = { stopRequested: false };
      emit({ prefix, title, steps: [], running: true });
      const steps = await runSequence(codes, { sleep, ...calls }, control, (s) =>
        emit({ prefix, title, steps: s, running: true }),
      dependsOn);
      emit({ prefix, title, steps, running: false });
    },
    requestStop() {
      control.stopRequested = true;
    },
    clearRun() {
      if (!state?.running) emit(null);
    },
  };
}

// The job routes of a module whose jobs start with a period and a table prefix.
export interface PeriodJobApi {
  startJob(code: string, periode: string, prefixTable: string): Promise<{ success: boolean; message: string }>;
  // The code's last state on the server for the report `prefixTable`.
  jobProgress(code: string, prefixTable?: string): ReturnType<JobDriver['progress']>;
  stopJob(code: string): Promise<unknown>;
}

export function createPeriodRunStore(jobs: PeriodJobApi) {
  const store = createRunStore();
  return {
    ...store,
    startRun: (codes: string[], periode: string, prefix: string, title: string, dependsOn?: DependsOn) =>
      store.startRun(codes, {
        start: (c) => jobs.startJob(c, periode, prefix),
        progress: (c) => jobs.jobProgress(c, prefix),
        stop: async (c) => {
          await jobs.stopJob(c);
        },
      }, prefix, title, dependsOn),
  };
}
