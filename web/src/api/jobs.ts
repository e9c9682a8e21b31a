// The job routes every report module serves under `<base>/hitung`: start,
// progress, stop, the report's runs, and the end of a run a page drives.
import type { StartReply } from '../lib/jobSequence';
import type { ReportRuns } from '../lib/runBook';
import type { RunEnd } from '../lib/runStore';
import { api, ApiError, type Query } from './client';
import type { JobProgress } from './types';

// How long the server holds a poll of a run's page until the job ends.
const WAIT_MS = 1500;

export function jobRoutes(base: string) {
  const path = (code: string, op: string) => `${base}/hitung/${encodeURIComponent(code)}/${op}`;
  return {
    // `next`: the codes the page starts after this one; `proses`: the run it goes on with.
    // A run another user stopped is refused (409) with the stop's words: an
    // answer that ends the run, not a failure of the code.
    start: (code: string, query: Query, next?: string[], proses?: string) =>
      api<StartReply & { proses?: string }>('POST', path(code, 'hitung'), {
        query: { ...query, lanjut: next?.join(','), proses },
      }).catch((err: unknown) => {
        const body = err instanceof ApiError && err.status === 409 ? (err.body as StartReply | undefined) : undefined;
        if (body?.berakhir && body.stoppedBy) return body;
        throw err;
      }),
    // The code's last state for the report; a run's page is answered once the job ends or a moment has passed.
    progress: (code: string, prefixTable?: string, proses?: string) =>
      api<JobProgress & { phase?: string; table?: string }>('GET', path(code, 'progress'), {
        query: { prefixTable, proses, tunggu: proses ? WAIT_MS : undefined },
      }),
    // With `prefixTable` the stop names the report: its form under way, or its
    // run between two forms, which then ends stopped.
    stop: (code: string, prefixTable?: string) =>
      api<{ success: boolean; message: string }>('POST', path(code, 'stop'), { query: { prefixTable } }),
    // The report's last run of each job and its last run of several, whoever started them.
    runs: (prefixTable: string) => api<ReportRuns>('GET', `${base}/hitung/runs`, { query: { prefixTable } }),
    end: (prefixTable: string, proses: string, sebab: RunEnd) =>
      api<{ success: boolean; message: string }>('POST', `${base}/hitung/runs/end`, {
        query: { prefixTable, proses, sebab }, keepalive: true,
      }),
  };
}

// The job calls of a module whose jobs start with a period and a table prefix, by the names its pages use.
export function periodJobs(base: string) {
  const jobs = jobRoutes(base);
  return {
    startJob: (code: string, periode: string, prefixTable: string, next?: string[], proses?: string) =>
      jobs.start(code, { periode, prefixTable }, next, proses),
    // The code's last state on the server for the report of `prefixTable` ("idle" when it last ran for another report).
    jobProgress: jobs.progress,
    stopJob: jobs.stop,
    endRun: jobs.end,
    fetchRuns: jobs.runs,
  };
}
