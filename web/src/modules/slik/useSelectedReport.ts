import type { ReportRow } from '../../api/types';
import { useRememberedReport } from '../../lib/selectedReport';

// The picked report is kept for the tab, per SLIK page kind; the Report page
// (kind "report", which lists both kinds) opens on the one last picked anywhere.
export function useSelectedReport(kode: string, reports: ReportRow[] | undefined): [ReportRow | null, (r: ReportRow) => void] {
  const reportKey = 'tarvik.slik.report.report';
  const key = `tarvik.slik.report.${kode}`;
  return useRememberedReport(key, reports, key === reportKey ? [] : [reportKey]);
}
