// The monthly report's form-by-form run.
import { createPeriodRunStore } from '../../lib/runStore';
import { endRun, fetchRuns, jobProgress, startJob, stopJob } from './api';

export const lapbulRun = createPeriodRunStore({ startJob, jobProgress, stopJob, endRun, fetchRuns });
export const { useRun, startRun, requestStop, clearRun } = lapbulRun;
