// Runs report jobs one after another: start a form, poll its progress until it
// ends, go on to the next only when it ended "done". "error" or "stopped" end the
// run; the forms not reached are marked skipped.
import type { JobProgress } from '../api/types';

export const POLL_MS = 1500;
export const FINAL = new Set(['done', 'error', 'stopped']);

export type StepState = 'waiting' | 'processing' | 'done' | 'error' | 'stopped' | 'skipped';

export interface Step {
  code: string;
  state: StepState;
  progress: number;
  message: string;
}

export interface JobDriver {
  start(code: string): Promise<{ success: boolean; message: string }>;
  progress(code: string): Promise<JobProgress>;
  stop(code: string): Promise<void>;
  sleep(ms: number): Promise<void>;
}

export interface RunControl {
  // Set by the stop button; the running form is stopped on the server too.
  stopRequested: boolean;
}

export function initialSteps(codes: string[]): Step[] {
  return codes.map((code) => ({ code, state: 'waiting', progress: 0, message: '' }));
}

function stateOf(status: string): StepState {
  return status === 'done' || status === 'error' || status === 'stopped' ? status : 'processing';
}

export async function runSequence(
  codes: string[],
  driver: JobDriver,
  control: RunControl,
  onUpdate: (steps: Step[]) => void,
): Promise<Step[]> {
  let steps = initialSteps(codes);
  const set = (i: number, patch: Partial<Step>) => {
    steps = steps.map((s, j) => (j === i ? { ...s, ...patch } : s));
    onUpdate(steps);
  };
  const skipRest = (from: number) => {
    steps = steps.map((s, j) => (j >= from ? { ...s, state: 'skipped' } : s));
    onUpdate(steps);
  };
  onUpdate(steps);
  for (let i = 0; i < codes.length; i++) {
    const code = codes[i];
    if (control.stopRequested) {
      skipRest(i);
      break;
    }
    set(i, { state: 'processing', message: 'Memulai…' });
    let ended: StepState;
    try {
      const started = await driver.start(code);
      if (!started.success) {
        set(i, { state: 'error', progress: 0, message: started.message });
        skipRest(i + 1);
        break;
      }
      set(i, { message: started.message });
      ended = await poll(code, driver, control, (p) =>
        set(i, { state: stateOf(p.status), progress: p.progress, message: p.message }),
      );
    } catch (err) {
      set(i, { state: 'error', message: (err as Error).message });
      ended = 'error';
    }
    if (ended !== 'done') {
      skipRest(i + 1);
      break;
    }
  }
  return steps;
}

async function poll(
  code: string,
  driver: JobDriver,
  control: RunControl,
  onProgress: (p: JobProgress) => void,
): Promise<StepState> {
  let stopSent = false;
  for (;;) {
    if (control.stopRequested && !stopSent) {
      stopSent = true;
      await driver.stop(code);
    }
    await driver.sleep(POLL_MS);
    const p = await driver.progress(code);
    onProgress(p);
    if (FINAL.has(p.status)) return stateOf(p.status);
  }
}
