import type { ReportRow } from '../../api/types';
import { FormRunPanel } from '../../components/reports/FormRunPanel';
import { FinalNotice } from '../../components/reports/FinalNotice';
import { fetchRuns, getStatusHasil, stopJob } from './api';
import { dependsOn, JOB_FORMS, UPDATE_DATA_CODE } from './forms';
import { lapbulRun } from './runStore';

const labelOf = (code: string) =>
  code === UPDATE_DATA_CODE ? 'Update Data' : (JOB_FORMS.find((f) => f.code === code)?.label ?? `Form ${code}`);

const updateConfirm = (name: string) =>
  `Update Data menyesuaikan tabel form laporan ${name} dengan neraca: baris form detail dan pos neraca diubah, dan setiap penyesuaian dicatat di audit.`;

export function FormRunner({ report }: { report: ReportRow }) {
  return (
    <FormRunPanel report={report} scope="lapbul" forms={JOB_FORMS} updateCode={UPDATE_DATA_CODE} updateConfirm={updateConfirm} labelOf={labelOf}
      fetchRuns={fetchRuns} stopJob={stopJob} dependsOn={dependsOn} store={lapbulRun} columns={5} updateWithForms
      notice={<FinalNotice module="lapbul" prefix={report.prefix_table ?? ''} fetchState={getStatusHasil} updateLabel />}
      idleHint="Pilih form lalu jalankan; form dihitung satu per satu, form berikutnya dimulai setelah yang sebelumnya berakhir; form yang gagal tidak menghentikan form lain yang tidak bergantung padanya." />
  );
}
