import type { ReportRow } from '../../api/types';
import { ReportTable } from '../../components/reports/ReportTable';
import { deleteReport, fetchRuns, reportsKey, updateStatus, type Kode } from './api';

interface Props {
  kode: Kode;
  reports: ReportRow[];
  selectedId: number | null;
  onSelect: (r: ReportRow) => void;
}

export function ReportList({ kode, reports, selectedId, onSelect }: Props) {
  return (
    <ReportTable reports={reports} selectedId={selectedId} onSelect={onSelect} queryKey={reportsKey(kode)}
      remove={deleteReport} setStatus={updateStatus} showLetter runsOf={fetchRuns} />
  );
}
