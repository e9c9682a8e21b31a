// The OBOX form-by-form run, kept outside the page so it survives leaving it.
import { createPeriodRunStore } from '../../lib/runStore';
import { endRun, fetchRuns, jobProgress, startJob, stopJob } from './api';

export const oboxRun = createPeriodRunStore({ startJob, jobProgress, stopJob, endRun, fetchRuns });
export const { useRun, startRun, requestStop, clearRun } = oboxRun;
