// The last known state of each job on the server, for a page opened while jobs
// run (or after a reload); polled only while one of them is processing.
import { useQueries } from '@tanstack/react-query';
import type { JobProgress } from '../api/types';
import { POLL_MS } from './jobSequence';

export function useServerProgress(
  scope: string,
  codes: string[],
  progress: (code: string, prefixTable?: string) => Promise<JobProgress>,
  enabled: boolean,
  // The report whose state is asked; empty: the last run whatever its report.
  prefixTable = '',
): Map<string, JobProgress | undefined> {
  const results = useQueries({
    queries: codes.map((code) => ({
      queryKey: [scope, 'progress', code, prefixTable],
      queryFn: () => progress(code, prefixTable || undefined),
      enabled,
      refetchInterval: (q: { state: { data?: JobProgress } }) => (q.state.data?.status === 'processing' ? POLL_MS : false),
    })),
  });
  return new Map(codes.map((c, i) => [c, results[i].data]));
}
