// The report's runs as the server knows them, for every user who opens it: polled
// often while one of them runs (anyone's), slowly otherwise so a run another user
// starts shows within seconds.
import { useQuery } from '@tanstack/react-query';
import { POLL_MS } from './jobSequence';
import { reportBusy, type ReportRuns } from './runBook';

const IDLE_POLL_MS = 5000;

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
