import { useState } from 'react';
import type { ReportRow } from '../../api/types';

// The picked report is kept for the tab, per module.
export function useSelected(key: string, reports: ReportRow[] | undefined): [ReportRow | null, (r: ReportRow) => void] {
  const [id, setId] = useState<number | null>(() => Number(sessionStorage.getItem(key)) || null);
  const selected = reports?.find((r) => r.id === id) ?? null;
  return [selected, (r) => {
    sessionStorage.setItem(key, String(r.id));
    setId(r.id);
  }];
}
