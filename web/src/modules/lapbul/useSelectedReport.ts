import { useState } from 'react';
import type { ReportRow } from '../../api/types';

const KEY = 'tarvik.lapbul.report';

// The picked report is kept for the tab, shared by the LAPBUL pages.
export function useSelectedReport(reports: ReportRow[] | undefined): [ReportRow | null, (r: ReportRow) => void] {
  const [id, setId] = useState<number | null>(() => Number(sessionStorage.getItem(KEY)) || null);
  const selected = reports?.find((r) => r.id === id) ?? null;
  const select = (r: ReportRow) => {
    sessionStorage.setItem(KEY, String(r.id));
    setId(r.id);
  };
  return [selected, select];
}
