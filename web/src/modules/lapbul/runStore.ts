// The monthly report's form-by-form run.
import { createPeriodRunStore } from '../../lib/runStore';
import { jobProgress, startJob, stopJob } from './api';

export const lapbulRun = createPeriodRunStore({ startJob, jobProgress, stopJob }, 'lapbul');
export const { useRun, startRun, requestStop, clearRun } = lapbulRun;
