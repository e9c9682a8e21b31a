import type { ReportRow } from '../api/types';
import { reportTitle, reportTitleAmong } from './format';

// A registered report some of whose tables are missing (a create that stopped
// half-way, a row written by hand): it cannot be opened, only deleted and made again.
export function isIncomplete(r: Pick<ReportRow, 'tabel_ada' | 'tabel_total'>): boolean {
  return r.tabel_ada != null && r.tabel_total != null && r.tabel_ada < r.tabel_total;
}

export const INCOMPLETE = 'belum lengkap';
export const INCOMPLETE_ACTION = 'hapus dan buat ulang';

// "belum lengkap: 1 dari 45 tabel ada — hapus dan buat ulang".
export function incompleteNote(r: Pick<ReportRow, 'tabel_ada' | 'tabel_total'>): string {
  return `${INCOMPLETE}: ${r.tabel_ada ?? 0} dari ${r.tabel_total ?? 0} tabel ada — ${INCOMPLETE_ACTION}`;
}

// A report as a picker of `rows` names it: "LAPBUL Januari 2024", with its type, and last its prefix, only where
// two of the same module would read the same.
export function reportLabel(r: Pick<ReportRow, 'kode_laporan' | 'prefix_table'>, rows: Pick<ReportRow, 'kode_laporan' | 'prefix_table'>[]): string {
  const others = rows.filter((x) => x.kode_laporan === r.kode_laporan && x.prefix_table).map((x) => x.prefix_table!);
  return reportTitleAmong(r.kode_laporan, r.prefix_table ?? '', others);
}

// A picker's entry among `rows`: the report by reportLabel, an incomplete one disabled and saying why.
export function reportOption(r: ReportRow, rows: ReportRow[]): { value: string; label: string; disabled?: boolean } {
  const label = reportLabel(r, rows);
  return isIncomplete(r)
    ? { value: String(r.id), label: `${label} — ${incompleteNote(r)}`, disabled: true }
    : { value: String(r.id), label };
}

// A report marked sent is finished: a run that recomputes it says so first,
// naming the report and what it replaces. Null for a report not yet sent.
export function rerunOfSent(r: Pick<ReportRow, 'status_lapor' | 'nama_laporan' | 'kode_laporan' | 'periode'>, what: string): string | null {
  if (r.status_lapor !== 'Sudah Lapor') return null;
  return `${r.nama_laporan ?? reportTitle(r.kode_laporan, r.periode)} sudah ditandai Sudah Lapor. ${what} menghitung ulang dan mengganti hasil yang sudah dilaporkan.`;
}
