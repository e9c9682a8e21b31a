import { useState } from 'react';
import type { ReportRow } from '../../api/types';

// The picked report is kept for the tab, shared by the pages of one module.
export function useSelectedReport(
  reports: ReportRow[] | undefined,
  key = 'tarvik.lapbul.report',
): [ReportRow | null, (r: ReportRow) => void] {
  const [id, setId] = useState<number | null>(() => Number(sessionStorage.getItem(key)) || null);
  const selected = reports?.find((r) => r.id === id) ?? null;
  const select = (r: ReportRow) => {
    sessionStorage.setItem(key, String(r.id));
    setId(r.id);
  };
  return [selected, select];
}
