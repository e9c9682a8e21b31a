// The monthly report's form-by-form run.
import { createPeriodRunStore } from '../../lib/runStore';
import { endRun, jobProgress, startJob, stopJob } from './api';

export const lapbulRun = createPeriodRunStore({ startJob, jobProgress, stopJob, endRun });
export const { useRun, startRun, requestStop, clearRun } = lapbulRun;
