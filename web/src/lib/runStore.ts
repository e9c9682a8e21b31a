// A job run (a sequence of server jobs) that lives outside the page, so the user
// can leave the page while it runs and find it again on return. Each module makes
// one store with its own start/progress/stop calls. The server keeps the run
// (its codes, those started, how it ended), so a reload or another user reads it there.
import { useSyncExternalStore } from 'react';
import type { JobProgress } from '../api/types';
import type { ReportRuns } from './runBook';
import { runSequence, type DependsOn, type JobDriver, type RunControl, type StartReply, type Step } from './jobSequence';

export interface RunState {
  prefix: string;
  title: string;
  steps: Step[];
  running: boolean;
  // Another page stopped the run: who, in the server's words.
  stopped?: { by: string; message: string };
}

// How the page ends its run on the server: it has started all it meant to, or
// it is going away (the form it is on finishes, nothing after it starts).
export type RunEnd = 'selesai' | 'halaman';

// A module's job calls. `run` names the run on the server once its first start
// answered it, so the later starts go on with that run and each poll says the
// page is still there.
export interface JobCalls {
  start(code: string, next: string[] | undefined, run: string | undefined): Promise<StartReply & { proses?: string }>;
  progress(code: string, run: string | undefined): Promise<JobProgress>;
  stop(code: string): Promise<void>;
  end?(run: string, why: RunEnd): Promise<unknown>;
  // The report's runs as the server knows them: after a start whose answer was
  // lost, whether the server began it (and under which run).
  runs?(): Promise<ReportRuns>;
  // The progress call waits on the server for the job's end (JobDriver.waits).
  waits?: boolean;
  // The wait between polls is the browser's timer unless a test gives its own.
  sleep?: (ms: number) => Promise<void>;
}

export interface RunStore {
  useRun(): RunState | null;
  getRun(): RunState | null;
  startRun(codes: string[], calls: JobCalls, prefix: string, title: string, dependsOn?: DependsOn): Promise<void>;
  requestStop(): void;
  // Closes a finished run.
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
      let run: string | undefined;
      // A start that got no answer (a page being left cancels its requests
      // before it says so) may or may not have begun on the server.
      let unanswered = false;
      const driver: JobDriver = {
        sleep: calls.sleep ?? sleep,
        waits: calls.waits,
        start: async (c, next) => {
          try {
            const r = await calls.start(c, next, run);
            if (r.proses) run = r.proses;
            unanswered = false;
            return r;
          } catch (err) {
            unanswered = true;
            throw err;
          }
        },
        started: calls.runs
          ? async (c) => {
              const plan = (await calls.runs!()).proses;
              const norm = (x: string) => x.trim().toLowerCase();
              if (!plan || plan.endedAt || !plan.started.some((s) => norm(s) === norm(c))) return false;
              // The server answers the run's id to the user who started it only.
              if (!run && !plan.id) return false;
              run ??= plan.id;
              unanswered = false;
              return true;
            }
          : undefined,
        progress: (c) => calls.progress(c, run),
        stop: calls.stop,
      };
      // A reload or a closed tab ends the run on the server at once, rather
      // than after the server's wait for a page that is gone.
      const leave = () => {
        control.leaving = true;
        if (run) void calls.end?.(run, 'halaman').catch(() => undefined);
      };
      // A reload or a closed tab would end the run: the browser asks first.
      const ask = (e: BeforeUnloadEvent) => {
        e.preventDefault();
        e.returnValue = '';
      };
      if (typeof window !== 'undefined') {
        window.addEventListener('pagehide', leave);
        window.addEventListener('beforeunload', ask);
      }
      emit({ prefix, title, steps: [], running: true });
      try {
        const steps = await runSequence(codes, driver, control, (s) => emit({ prefix, title, steps: s, running: true }),
          dependsOn);
        // What it left out (forms that read a failed one) it will not start. A
        // page going away, or a start left unanswered, does not end the run as
        // finished: the page's end or the server's wait for it does.
        if (run && !control.leaving && !control.unreachable && !unanswered)
          await calls.end?.(run, 'selesai').catch(() => undefined);
        emit({ prefix, title, steps, running: false, stopped: control.stopped });
      } finally {
        if (typeof window !== 'undefined') {
          window.removeEventListener('pagehide', leave);
          window.removeEventListener('beforeunload', ask);
        }
      }
    },
    requestStop() {
      control.stopRequested = true;
    },
    clearRun() {
      if (state?.running) return;
      emit(null);
    },
  };
}

// The job routes of a module whose jobs start with a period and a table prefix.
export interface PeriodJobApi {
  fetchRuns?(prefixTable: string): Promise<ReportRuns>;
  startJob(code: string, periode: string, prefixTable: string, next?: string[], proses?: string): Promise<StartReply & { proses?: string }>;
  // The code's last state on the server for the report `prefixTable`; with
  // `proses`, held until the job ends or a moment has passed.
  jobProgress(code: string, prefixTable?: string, proses?: string): Promise<JobProgress>;
  stopJob(code: string, prefixTable?: string): Promise<unknown>;
  endRun(prefixTable: string, proses: string, why: RunEnd): Promise<unknown>;
}

export function createPeriodRunStore(jobs: PeriodJobApi) {
  const store = createRunStore();
  return {
    ...store,
    startRun: (codes: string[], periode: string, prefix: string, title: string, dependsOn?: DependsOn) =>
      store.startRun(codes, {
        start: (c, next, run) => jobs.startJob(c, periode, prefix, next, run),
        progress: (c, run) => jobs.jobProgress(c, prefix, run),
        stop: async (c) => {
          await jobs.stopJob(c);
        },
        end: (run, why) => jobs.endRun(prefix, run, why),
        runs: jobs.fetchRuns ? () => jobs.fetchRuns!(prefix) : undefined,
        waits: true,
      }, prefix, title, dependsOn),
  };
}
