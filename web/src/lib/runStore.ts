// A job run (a sequence of server jobs) that lives outside the page, so the user
// can leave the page while it runs and find it again on return. Each module makes
// one store with its own start/progress/stop calls. With a scope, the run's plan
// is kept in the browser (runBook) so a reload can say where it left off.
import { useSyncExternalStore } from 'react';
import { runSequence, type DependsOn, type JobDriver, type RunControl, type Step } from './jobSequence';
import { dropPlan, loadPlan, markStarted, savePlan } from './runBook';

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
  // `resume`: the codes continue the report's kept plan instead of starting a new one.
  startRun(codes: string[], calls: JobCalls, prefix: string, title: string, dependsOn?: DependsOn,
    resume?: boolean): Promise<void>;
  requestStop(): void;
  // Closes a finished run and forgets its plan.
  clearRun(): void;
  scope?: string;
}

const sleep = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));

export function createRunStore(scope?: string): RunStore {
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
    scope,
    async startRun(codes, calls, prefix, title, dependsOn, resume = false) {
      if (state?.running) return;
      control = { stopRequested: false };
      if (scope && !(resume && loadPlan(scope, prefix))) savePlan(scope, { prefix, title, codes, started: [] });
      const driver: JobDriver = {
        sleep,
        ...calls,
        start: async (c, next) => {
          const r = await calls.start(c, next);
          if (scope && r.success) markStarted(scope, prefix, c);
          return r;
        },
      };
      emit({ prefix, title, steps: [], running: true });
      const steps = await runSequence(codes, driver, control, (s) => emit({ prefix, title, steps: s, running: true }),
        dependsOn);
      // A plan that ran whole is done with; one that left forms out stays, so a
      // reload still says which.
      const plan = scope ? loadPlan(scope, prefix) : null;
      if (scope && plan && plan.codes.every((c) => plan.started.includes(c)) && steps.every((s) => s.state === 'done'))
        dropPlan(scope, prefix);
      emit({ prefix, title, steps, running: false });
    },
    requestStop() {
      control.stopRequested = true;
    },
    clearRun() {
      if (state?.running) return;
      if (scope && state) dropPlan(scope, state.prefix);
      emit(null);
    },
  };
}

// The job routes of a module whose jobs start with a period and a table prefix.
export interface PeriodJobApi {
  startJob(code: string, periode: string, prefixTable: string, next?: string[]): Promise<{ success: boolean; message: string }>;
  // The code's last state on the server for the report `prefixTable`.
  jobProgress(code: string, prefixTable?: string): ReturnType<JobDriver['progress']>;
  stopJob(code: string): Promise<unknown>;
}

export function createPeriodRunStore(jobs: PeriodJobApi, scope?: string) {
  const store = createRunStore(scope);
  return {
    ...store,
    startRun: (codes: string[], periode: string, prefix: string, title: string, dependsOn?: DependsOn, resume?: boolean) =>
      store.startRun(codes, {
        start: (c, next) => jobs.startJob(c, periode, prefix, next),
        progress: (c) => jobs.jobProgress(c, prefix),
        stop: async (c) => {
          await jobs.stopJob(c);
        },
      }, prefix, title, dependsOn, resume),
  };
}
