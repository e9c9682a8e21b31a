import { useState } from 'react';
import type { ReportRow } from '../api/types';
import { isIncomplete } from './reportState';

// The report picked on a module's pages, kept for the tab under `key` (and
// under each of `alsoKeys`, so another page of the module opens on the report
// last worked on). A report whose tables are missing is never the selection.
export function useRememberedReport(
  key: string,
  reports: ReportRow[] | undefined,
  alsoKeys: string[] = [],
): [ReportRow | null, (r: ReportRow) => void] {
  const [id, setId] = useState<number | null>(() => Number(sessionStorage.getItem(key)) || null);
  const found = reports?.find((r) => r.id === id) ?? null;
  const selected = found && !isIncomplete(found) ? found : null;
  const select = (r: ReportRow) => {
    if (isIncomplete(r)) return;
    for (const k of [key, ...alsoKeys]) sessionStorage.setItem(k, String(r.id));
    setId(r.id);
  };
  return [selected, select];
}
