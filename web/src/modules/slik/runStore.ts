// The SLIK run of one report; its jobs also take the paid-off dates of a paid-off report.
import { createRunStore } from '../../lib/runStore';
import { jobProgress, startJob, stopJob, type JobQuery } from './api';

const store = createRunStore('slik');

export const { useRun, requestStop, clearRun } = store;
export const currentRun = store.getRun;

export function startRun(codes: string[], q: JobQuery, title: string, resume = false): Promise<void> {
  return store.startRun(
    codes,
    {
      start: (c, next) => startJob(c, q, next),
      progress: jobProgress,
      stop: async (c) => {
        await stopJob(c);
      },
    },
    q.prefixTable,
    title,
    undefined,
    resume,
  );
}
