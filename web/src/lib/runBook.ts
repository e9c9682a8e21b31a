// What the server knows of a report's runs, the same for every page and every
// user: the last run of each job code, and the report's last run of several
// codes (which codes, which it started, whether it goes on and how it ended).
import { FINAL, type Step, type StepState } from './jobSequence';

// A report's last run of one job code, as every module's `hitung/runs` answers it.
export interface ServerRun {
  kode: string;
  status: string;
  progress: number;
  message: string;
  running: boolean;
  computed: boolean;
  startedBy: string;
  startedAt: string;
  endedAt: string | null;
  // Who stopped it, where the server knows.
  stoppedBy?: string;
}

// A browser's run of several codes of the report, one after another. It holds
// the report from its first code to its last; "processing" while it goes on,
// then "done" or "stopped" (by a user, the server's shutdown, or its page going away).
export interface ServerPlan {
  startedBy: string;
  codes: string[];
  started: string[];
  status: string;
  message: string;
  startedAt: string;
  endedAt: string | null;
  stoppedBy: string;
  // The run's handle, answered only to the user who started it.
  id?: string;
}

export interface ReportRuns {
  runs: ServerRun[];
  // Codes this version runs without computing them.
  notComputed: string[];
  proses?: ServerPlan | null;
  // What keeps the report from being deleted, in the server's words; null when nothing.
  busy?: string | null;
  // A restore replaced the report's tables with a backup's, and no form ran since.
  dipulihkan?: RestoredFrom | null;
}

export interface RestoredFrom {
  berkas: string; // the backup file's name
  periode: string; // the period of the report the file holds
  oleh: string;
  waktu: string;
}

// Codes are compared as the server keys them.
const norm = (code: string) => code.trim().toLowerCase();
const within = (list: string[], code: string) => list.some((c) => norm(c) === norm(code));

export function runOf(runs: ReportRuns | undefined, code: string): ServerRun | undefined {
  return runs?.runs.find((r) => norm(r.kode) === norm(code));
}

export function isNotComputed(runs: ReportRuns | undefined, code: string): boolean {
  return !!runs?.notComputed.some((c) => norm(c) === norm(code)) || runOf(runs, code)?.computed === false;
}

export function runningNow(runs: ReportRuns | undefined): ServerRun[] {
  return runs?.runs.filter((r) => r.running) ?? [];
}

// The report's run of several codes while it goes on.
export function planGoingOn(runs: ReportRuns | undefined): ServerPlan | null {
  return runs?.proses && !runs.proses.endedAt ? runs.proses : null;
}

// Whether any user's run of the report goes on: a form runs, or a run is between two forms.
export function reportBusy(runs: ReportRuns | undefined): boolean {
  return runningNow(runs).length > 0 || !!planGoingOn(runs);
}

// The code a run going on starts next: the first of its codes after the last
// it started that it has not started.
export function nextOf(plan: ServerPlan): string | null {
  const last = plan.started.length ? plan.codes.findIndex((c) => norm(c) === norm(plan.started[plan.started.length - 1])) : -1;
  return plan.codes.find((c, i) => i > last && !within(plan.started, c)) ?? null;
}

function stepState(r: ServerRun): StepState {
  if (r.running) return 'processing';
  return FINAL.has(r.status) ? (r.status as StepState) : 'processing';
}

// Why a code of an ended run did not run, in the run's own words.
function notRunWhy(plan: ServerPlan): string {
  if (plan.status === 'done') return 'Tidak dijalankan dalam proses ini';
  const why = plan.message.replace(/^[^\p{L}]+/u, '');
  return `Tidak dijalankan: ${why.charAt(0).toLowerCase()}${why.slice(1)}`;
}

// The run's steps as the server knows them: a code it started shows the
// report's last run of it; one it has not started waits while the run goes
// on, and was not run once it ended.
export function planSteps(plan: ServerPlan, runs: ReportRuns | undefined): Step[] {
  return plan.codes.map((code) => {
    const r = runOf(runs, code);
    if (within(plan.started, code) && r) return { code, state: stepState(r), progress: r.progress, message: r.message };
    if (!plan.endedAt) return { code, state: 'waiting', progress: 0, message: `Menunggu proses ${plan.startedBy || 'pengguna lain'}` };
    return { code, state: 'notrun', progress: 0, message: notRunWhy(plan) };
  });
}

// Where a run left off: the codes still to run (every code that did not end
// done, leaving out one that runs now) and the codes running now. Empty
// `rest`: the run is complete.
export function planRest(plan: ServerPlan, runs: ReportRuns | undefined): { rest: string[]; running: string[] } {
  const steps = planSteps(plan, runs);
  return {
    rest: steps.filter((s) => s.state !== 'done' && s.state !== 'processing').map((s) => s.code),
    running: steps.filter((s) => s.state === 'processing').map((s) => s.code),
  };
}

// A run that ended with codes still to run, for the notice that offers to go
// on, unless this browser put that run aside.
export function unfinishedPlan(scope: string, prefix: string, runs: ReportRuns | undefined): ServerPlan | null {
  const plan = runs?.proses;
  if (!plan?.endedAt || isDismissed(scope, prefix, plan)) return null;
  const { rest } = planRest(plan, runs);
  return rest.length > 0 ? plan : null;
}

// Each code's last run for the report as a step, for a page no run of this tab
// drives: the report's run going on says which it waits for, an ended run which
// it did not run; a code no run has started reads so.
export function serverSteps(codes: string[], runs: ReportRuns | undefined): Step[] {
  const plan = runs?.proses;
  return codes.map((code) => {
    const r = runOf(runs, code);
    const inPlan = plan && within(plan.codes, code);
    if (inPlan && (!within(plan.started, code) || !r)) return planSteps({ ...plan, codes: [code] }, runs)[0];
    if (r) return { code, state: stepState(r), progress: r.progress, message: r.message };
    return { code, state: 'notrun', progress: 0, message: 'Belum pernah dijalankan untuk laporan ini' };
  });
}

// A run this browser put aside ("Abaikan"), by report and start; kept in the
// origin's local storage, never anything but the report and the run's start.
const dismissKey = (scope: string, prefix: string) => `tarvik.run.${scope}.${prefix}.abaikan`;

function storage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

function isDismissed(scope: string, prefix: string, plan: ServerPlan): boolean {
  return storage()?.getItem(dismissKey(scope, prefix)) === plan.startedAt;
}

export function dismissPlan(scope: string, prefix: string, plan: ServerPlan): void {
  storage()?.setItem(dismissKey(scope, prefix), plan.startedAt);
}
