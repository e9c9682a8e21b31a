// The report's runs as the server knows them, for every user who opens it: polled
// often while one of them runs (anyone's), less often otherwise, yet often enough
// that a run another user starts, which may take only seconds, shows while it runs.
import { useQuery } from '@tanstack/react-query';
import { POLL_MS } from './jobSequence';
import { reportBusy, type ReportRuns } from './runBook';

const IDLE_POLL_MS = 2000;

export function useReportRuns(scope: string, fetchRuns: (prefixTable: string) => Promise<ReportRuns>, prefix: string,
  ownRunning = false): ReportRuns | undefined {
  const q = useQuery({
    queryKey: [scope, 'runs', prefix],
    queryFn: () => fetchRuns(prefix),
    enabled: prefix !== '',
    refetchInterval: (query: { state: { data?: ReportRuns } }) =>
      ownRunning || reportBusy(query.state.data) ? POLL_MS : IDLE_POLL_MS,
  });
  return q.data;
}
