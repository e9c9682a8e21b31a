// The SCV computation run of one report.
import { createPeriodRunStore } from '../../lib/runStore';
import { endRun, fetchRuns, jobProgress, startJob, stopJob } from './api';

export const { useRun, startRun, requestStop, clearRun } = createPeriodRunStore({ startJob, jobProgress, stopJob, endRun, fetchRuns });
