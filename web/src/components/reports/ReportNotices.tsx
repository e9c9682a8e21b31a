import { Alert, Stack } from '@mantine/core';
import type { ReportRow } from '../../api/types';
import { formatDateTime, periodLabel } from '../../lib/format';
import type { ReportRuns } from '../../lib/runBook';
import { useReportRuns } from '../../lib/useReportRuns';

export const SENT_STATUS = 'Sudah Lapor';

// What every page of a report says above its own content: that the report was
// sent (changing it asks first), and that its tables came from a backup, which
// and of which period, until a form runs again.
export function ReportNotices({ scope, fetchRuns, report }: {
  scope: string;
  fetchRuns: (prefixTable: string) => Promise<ReportRuns>;
  report: Pick<ReportRow, 'prefix_table' | 'periode' | 'status_lapor'> | null;
}) {
  const runs = useReportRuns(scope, fetchRuns, report?.prefix_table ?? '');
  if (!report) return null;
  const restored = runs?.dipulihkan;
  const otherPeriod = !!restored?.periode && !!report.periode && restored.periode !== report.periode;
  if (report.status_lapor !== SENT_STATUS && !restored) return null;
  return (
    <Stack gap="xs">
      {report.status_lapor === SENT_STATUS && (
        <Alert color="green" data-testid="sent-notice">
          Laporan {periodLabel(report.periode)} ini sudah dilaporkan (Sudah Lapor). Proses, impor, restore dan hapus
          akan meminta konfirmasi karena mengubah laporan yang sudah dikirim.
        </Alert>
      )}
      {restored && (
        <Alert color={otherPeriod ? 'red' : 'orange'} data-testid="restored-notice"
          title={otherPeriod ? `Isi laporan ini berasal dari backup periode ${periodLabel(restored.periode)}` : undefined}>
          Tabel laporan ini dipulihkan dari backup {restored.berkas}
          {restored.periode ? ` (periode ${periodLabel(restored.periode)})` : ''} pada {formatDateTime(restored.waktu)}
          {restored.oleh ? ` oleh ${restored.oleh}` : ''}. Riwayat proses sebelumnya digantikan oleh isi backup ini
          sampai form dijalankan lagi.
          {otherPeriod && ` Periode backup berbeda dengan periode laporan (${periodLabel(report.periode)}).`}
        </Alert>
      )}
    </Stack>
  );
}
