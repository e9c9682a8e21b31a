// Runs report jobs one after another: start a form, poll its progress until it
// ends, then the next. A form that ends "error" skips the later forms that depend
// on it (by default every later form); after a stop the rest is not run.
import { isNetworkError } from '../api/client';
import { UNREACHABLE } from '../api/reachability';
import type { JobProgress } from '../api/types';

export const POLL_MS = 1500;
// A poll the server held for less than this did not wait.
const MIN_WAIT_MS = 250;
export const FINAL = new Set(['done', 'error', 'stopped']);
// A run rides out a loss of the line this long (the server waits as long for
// its page), asking again every RETRY_PAUSE_MS.
export const RECONNECT_MS = 60_000;
const RETRY_PAUSE_MS = 2000;
export const RECONNECTING = 'Koneksi terputus, mencoba lagi…';
export const UNREACHABLE_STEP = `${UNREACHABLE}: hasil form ini belum diketahui`;
// A stopped form the server no longer follows.
export const STOPPED = '🛑 Proses dihentikan';

// 'skipped': left out because a form it reads failed; 'notrun': never started
// (the run was stopped, or the tab that drove it went away).
export type StepState = 'waiting' | 'processing' | 'done' | 'error' | 'stopped' | 'skipped' | 'notrun';

export interface Step {
  code: string;
  state: StepState;
  progress: number;
  message: string;
}

// A start's reply; `berakhir`: the run this start meant to go on with has
// ended on the server (its page was judged gone, or it was stopped);
// `stoppedBy`: the user who stopped it.
export interface StartReply {
  success: boolean;
  message: string;
  berakhir?: boolean;
  stoppedBy?: string;
}

export interface JobDriver {
  // `next`: the codes the run means to start after this one, so the server holds
  // the report for the whole run and tells other users it goes on.
  start(code: string, next?: string[]): Promise<StartReply>;
  // With `waits`, the server answers once the job has ended or after a
  // moment, so no pause is needed between two polls.
  progress(code: string): Promise<JobProgress>;
  stop(code: string): Promise<void>;
  sleep(ms: number): Promise<void>;
  waits?: boolean;
  // After a start whose answer was lost: whether the server began the code in
  // this page's run (then it is followed, not sent again).
  started?(code: string): Promise<boolean>;
  // The clock the retries keep to; the browser's unless a test gives its own.
  now?(): number;
}

// The line stayed down for RECONNECT_MS.
class Unreachable extends Error {}

// `call`, asked again through a loss of the line until it answers or
// RECONNECT_MS passed; `waiting` tells the page meanwhile. A refusal the
// server answered is never asked again.
async function reconnecting<T>(call: () => Promise<T>, driver: JobDriver, control: RunControl, waiting: () => void): Promise<T> {
  const now = driver.now ?? Date.now;
  let until: number | null = null;
  for (;;) {
    try {
      return await call();
    } catch (err) {
      // A page going away cancels its requests: that is no loss of the line.
      if (!isNetworkError(err) || control.leaving) throw err;
      until ??= now() + RECONNECT_MS;
      if (now() >= until) throw new Unreachable(UNREACHABLE_STEP);
      waiting();
      await driver.sleep(RETRY_PAUSE_MS);
    }
  }
}

// Starts `code`; a start whose answer was lost is asked about before it is sent again.
function startCode(code: string, next: string[], driver: JobDriver, control: RunControl, waiting: () => void) {
  let lost = false;
  return reconnecting(async (): Promise<StartReply> => {
    if (lost && driver.started && (await driver.started(code))) return { success: true, message: 'Dimulai' };
    try {
      return await driver.start(code, next);
    } catch (err) {
      if (isNetworkError(err)) lost = true;
      throw err;
    }
  }, driver, control, waiting);
}

export interface RunControl {
  // Set by the stop button; the running form is stopped on the server too.
  stopRequested: boolean;
  // Set when the page goes away: the form under way finishes on the server, no next one starts.
  leaving?: boolean;
  // Set when the server could not be reached for RECONNECT_MS: the run is left to the server.
  unreachable?: boolean;
  // Set when another page stopped the run between two forms: who, in the server's words.
  stopped?: { by: string; message: string };
}

// Whether `code` needs the outcome of the earlier `failed`.
export type DependsOn = (code: string, failed: string) => boolean;
const dependsOnAll: DependsOn = () => true;

// A form that ended done but whose message says it found nothing or had to
// change values (cut to fit) is worth a look, not a plain success.
export function isWarning(s: Pick<Step, 'state' | 'message'>): boolean {
  return s.state === 'done' && /⚠|tidak ada data|\b0 baris|dipotong|terpotong|kosong/i.test(s.message);
}

// The run's outcome for the top of the page: which forms failed, which were
// stopped (by a user: not a failure), which were skipped, and which ended with
// a warning.
export function summarize(steps: Step[]) {
  const of = (pred: (s: Step) => boolean) => steps.filter(pred).map((s) => s.code);
  return {
    failed: of((s) => s.state === 'error'),
    stopped: of((s) => s.state === 'stopped'),
    skipped: of((s) => s.state === 'skipped'),
    notRun: of((s) => s.state === 'notrun'),
    warned: of(isWarning),
  };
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
  dependsOn: DependsOn = dependsOnAll,
): Promise<Step[]> {
  let steps = initialSteps(codes);
  const failed: string[] = [];
  const set = (i: number, patch: Partial<Step>) => {
    steps = steps.map((s, j) => (j === i ? { ...s, ...patch } : s));
    onUpdate(steps);
  };
  const skipRest = (from: number, message = 'Tidak dijalankan: proses dihentikan') => {
    steps = steps.map((s, j) => (j >= from ? { ...s, state: 'notrun', message } : s));
    onUpdate(steps);
  };
  const blocker = (code: string) => failed.find((f) => dependsOn(code, f));
  onUpdate(steps);
  for (let i = 0; i < codes.length; i++) {
    const code = codes[i];
    if (control.stopRequested || control.leaving) {
      skipRest(i);
      break;
    }
    const blockedBy = blocker(code);
    if (blockedBy) {
      set(i, { state: 'skipped', message: `Dilewati: bergantung pada ${blockedBy} yang gagal` });
      continue;
    }
    set(i, { state: 'processing', message: 'Memulai…' });
    let ended: StepState;
    try {
      const started = await startCode(code, codes.slice(i + 1), driver, control, () => set(i, { message: RECONNECTING }));
      if (started.berakhir) {
        set(i, { state: 'notrun', progress: 0, message: started.message });
        if (started.stoppedBy) control.stopped = { by: started.stoppedBy, message: started.message };
        skipRest(i + 1, started.stoppedBy ? `Tidak dijalankan: proses dihentikan oleh ${started.stoppedBy}` : undefined);
        break;
      }
      if (!started.success) {
        set(i, { state: 'error', progress: 0, message: started.message });
        failed.push(code);
        continue;
      }
      set(i, { message: started.message });
      ended = await poll(code, driver, control, (p) =>
        set(i, { state: stateOf(p.status), progress: p.progress, message: p.message }),
      );
    } catch (err) {
      set(i, { state: 'error', message: (err as Error).message });
      if (err instanceof Unreachable) {
        // The server's own wait for the page ends the run there.
        control.unreachable = true;
        skipRest(i + 1, `Tidak dijalankan: ${UNREACHABLE.toLowerCase()}`);
        break;
      }
      ended = 'error';
    }
    if (ended === 'stopped' || control.stopRequested) {
      skipRest(i + 1);
      break;
    }
    if (ended !== 'done') failed.push(code);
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
  let quick = !driver.waits;
  let progress = 0;
  const waiting = () => onProgress({ status: 'processing', progress, message: RECONNECTING });
  for (;;) {
    if (control.stopRequested && !stopSent) {
      stopSent = true;
      await reconnecting(() => driver.stop(code), driver, control, waiting);
    }
    // A server that waits for the job's end answers at once only when it has
    // ended; one that answered at once while the job runs is asked again later.
    if (quick) await driver.sleep(POLL_MS);
    const asked = Date.now();
    const p = await reconnecting(() => driver.progress(code), driver, control, waiting);
    progress = p.progress;
    // After the stop, a server that knows no run of the form ("idle": it ended
    // and was forgotten, or never began) has nothing more to report.
    if (stopSent && p.status === 'idle') {
      onProgress({ status: 'stopped', progress, message: p.message && p.message !== 'Idle' ? p.message : STOPPED });
      return 'stopped';
    }
    onProgress(p);
    if (FINAL.has(p.status)) return stateOf(p.status);
    quick = !driver.waits || Date.now() - asked < MIN_WAIT_MS;
  }
}
