import type { ReportRow } from '../../api/types';
import { useRememberedReport } from '../../lib/selectedReport';

// The picked report is kept for the tab, per module.
export function useSelected(key: string, reports: ReportRow[] | undefined): [ReportRow | null, (r: ReportRow) => void] {
  return useRememberedReport(key, reports);
}
