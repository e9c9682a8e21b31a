import { useQueries } from '@tanstack/react-query';
import type { ReportRow } from '../../api/types';
import { listReports, reportsKey } from './api';

// Monthly and paid-off reports together, for the pages that work on either.
export function useAllReports() {
  const [m, l] = useQueries({
    queries: (['SLIK', 'SLIK_LUNAS'] as const).map((k) => ({ queryKey: reportsKey(k), queryFn: () => listReports(k) })),
  });
  const data: ReportRow[] | undefined = m.data && l.data ? [...m.data, ...l.data] : undefined;
  return { data, isLoading: m.isLoading || l.isLoading, error: (m.error ?? l.error) as Error | null };
}
