// What the server knows of a report's runs, and the plan of a run this browser
// drove, kept across reloads: together they say which forms ran, which runs now,
// and where a run left off.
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
}

export interface ReportRuns {
  runs: ServerRun[];
  // Codes this version runs without computing them.
  notComputed: string[];
  // A browser's run between two forms: the form that just ended and the one it starts next.
  pending?: { after: string; next: string; startedBy: string } | null;
}

// Codes are compared as the server keys them.
const norm = (code: string) => code.trim().toLowerCase();

export function runOf(runs: ReportRuns | undefined, code: string): ServerRun | undefined {
  return runs?.runs.find((r) => norm(r.kode) === norm(code));
}

export function isNotComputed(runs: ReportRuns | undefined, code: string): boolean {
  return !!runs?.notComputed.some((c) => norm(c) === norm(code)) || runOf(runs, code)?.computed === false;
}

export function runningNow(runs: ReportRuns | undefined): ServerRun[] {
  return runs?.runs.filter((r) => r.running) ?? [];
}

// Whether any user's run of the report goes on: a form runs, or a run is between two forms.
export function reportBusy(runs: ReportRuns | undefined): boolean {
  return runningNow(runs).length > 0 || !!runs?.pending;
}

// The run a browser started: the report, its codes in order, and the codes it
// has started so far.
export interface RunPlan {
  prefix: string;
  title: string;
  codes: string[];
  started: string[];
}

// Kept in this origin's local storage, so a reload or a new tab of this browser
// finds it; never anything but codes and the report's name.
const planKey = (scope: string, prefix: string) => `tarvik.run.${scope}.${prefix}`;

function storage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

export function savePlan(scope: string, plan: RunPlan): void {
  storage()?.setItem(planKey(scope, plan.prefix), JSON.stringify(plan));
}

export function loadPlan(scope: string, prefix: string): RunPlan | null {
  const text = storage()?.getItem(planKey(scope, prefix));
  if (!text) return null;
  try {
    const p = JSON.parse(text) as RunPlan;
    return Array.isArray(p.codes) && Array.isArray(p.started) && p.prefix === prefix ? p : null;
  } catch {
    return null;
  }
}

export function dropPlan(scope: string, prefix: string): void {
  storage()?.removeItem(planKey(scope, prefix));
}

export function markStarted(scope: string, prefix: string, code: string): void {
  const p = loadPlan(scope, prefix);
  if (p && !p.started.includes(code)) savePlan(scope, { ...p, started: [...p.started, code] });
}

function stepState(r: ServerRun): StepState {
  if (r.running) return 'processing';
  return FINAL.has(r.status) ? (r.status as StepState) : 'processing';
}

// The plan's steps as the server knows them: a started code shows the report's
// last run of it, a code the plan never started shows as not run.
export function planSteps(plan: RunPlan, runs: ReportRuns | undefined): Step[] {
  return plan.codes.map((code) => {
    const r = runOf(runs, code);
    if (!plan.started.includes(code) || !r)
      return { code, state: 'notrun', progress: 0, message: 'Belum dijalankan dalam proses ini' };
    return { code, state: stepState(r), progress: r.progress, message: r.message };
  });
}

// Where a plan left off: the codes still to run (every code that did not end
// done, from the first such one, leaving out one that runs now) and whether one
// of its codes runs now. Empty `rest`: the plan is complete.
export function planRest(plan: RunPlan, runs: ReportRuns | undefined): { rest: string[]; running: string[] } {
  const steps = planSteps(plan, runs);
  return {
    rest: steps.filter((s) => s.state !== 'done' && s.state !== 'processing').map((s) => s.code),
    running: steps.filter((s) => s.state === 'processing').map((s) => s.code),
  };
}

// Each code's last run for the report as a step, for a page no run of this tab
// drives: what the server knows, or waiting where the report has no run of it.
export function serverSteps(codes: string[], runs: ReportRuns | undefined): Step[] {
  return codes.map((code) => {
    const r = runOf(runs, code);
    if (!r) return { code, state: 'waiting', progress: 0, message: 'Belum dijalankan untuk laporan ini sejak server dimulai' };
    return { code, state: stepState(r), progress: r.progress, message: r.message };
  });
}
