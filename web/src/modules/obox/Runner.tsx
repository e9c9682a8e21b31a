import type { ReportRow } from '../../api/types';
import { FormRunPanel } from '../../components/reports/FormRunPanel';
import { fetchRuns, stopJob } from './api';
import { OBOX_FORMS, UPDATE_DATA_CODE, labelOf } from './forms';
import { oboxRun } from './runStore';

export function Runner({ report }: { report: ReportRow }) {
  return (
    <FormRunPanel report={report} scope="obox" forms={OBOX_FORMS} updateCode={UPDATE_DATA_CODE} labelOf={labelOf}
      fetchRuns={fetchRuns} stopJob={stopJob} dependsOn={(code) => code === UPDATE_DATA_CODE} store={oboxRun} columns={4} idleHint="Pilih form lalu jalankan; form dihitung satu per satu." />
  );
}
