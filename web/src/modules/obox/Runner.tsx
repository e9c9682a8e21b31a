import { Alert, Loader } from '@mantine/core';
import type { ReportRow } from '../../api/types';
import { FormRunPanel } from '../../components/reports/FormRunPanel';
import { fetchRuns, stopJob } from './api';
import { UPDATE_DATA_CODE, labelIn, useOboxForms } from './forms';
import { oboxRun } from './runStore';

// This version's update data checks and changes nothing; the run still ends with it.
const updateConfirm = (name: string) =>
  `Update Data OBOX tidak dihitung pada versi ini: tidak ada data laporan ${name} yang diperiksa atau diubah. Langkah ini hanya menutup proses.`;

export function Runner({ report }: { report: ReportRow }) {
  const forms = useOboxForms();
  if (forms.isError) return <Alert color="red">{(forms.error as Error).message}</Alert>;
  if (!forms.data) return <Loader size="sm" />;
  return (
    <FormRunPanel report={report} scope="obox" forms={forms.data} updateCode={UPDATE_DATA_CODE} updateConfirm={updateConfirm} labelOf={labelIn(forms.data)}
      fetchRuns={fetchRuns} stopJob={stopJob} dependsOn={(code) => code === UPDATE_DATA_CODE} store={oboxRun} columns={4} notices={false} idleHint="Pilih form lalu jalankan; form dihitung satu per satu." />
  );
}
