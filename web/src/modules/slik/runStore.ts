// The SLIK run of one report; its jobs also take the paid-off dates of a paid-off report.
import { createRunStore } from '../../lib/runStore';
import { endRun, fetchRuns, jobProgress, startJob, stopJob, type JobQuery } from './api';

const store = createRunStore();

export const { useRun, requestStop, clearRun } = store;
export const currentRun = store.getRun;

export function startRun(codes: string[], q: JobQuery, title: string): Promise<void> {
  return store.startRun(
    codes,
    {
      start: (c, next, run) => startJob(c, q, next, run),
      progress: (c, run) => jobProgress(c, q.prefixTable, run),
      stop: async (c) => {
        await stopJob(c);
      },
      end: (run, why) => endRun(q.prefixTable, run, why),
      runs: () => fetchRuns(q.prefixTable),
      waits: true,
    },
    q.prefixTable,
    title,
  );
}
