import type { ReportRow } from '../../api/types';
import { useRememberedReport } from '../../lib/selectedReport';

// The picked report is kept for the tab, shared by the pages of one module.
export function useSelectedReport(
  reports: ReportRow[] | undefined,
  key = 'tarvik.lapbul.report',
): [ReportRow | null, (r: ReportRow) => void] {
  return useRememberedReport(key, reports);
}
