import { Alert, Loader, Table, Text } from '@mantine/core';
import { useQuery } from '@tanstack/react-query';
import type { ReportRow } from '../../api/types';
import { formatAmount, periodEndDate, toNumber } from '../../lib/format';
import { getResume, getResumeCore } from './api';

// The report's totals beside the core banking's, with rows that differ marked.
export function SummaryPanel({ report }: { report: ReportRow }) {
  const prefix = report.prefix_table ?? '';
  const resume = useQuery({ queryKey: ['lapbul', prefix, 'resume'], queryFn: () => getResume(prefix) });
  // The core's balances belong to a day: the period's month end.
  const tanggal = periodEndDate(report.periode);
  const core = useQuery({ queryKey: ['lapbul', tanggal, 'resume-core'], queryFn: () => getResumeCore(tanggal) });
  if (resume.isLoading || core.isLoading) return <Loader />;
  const err = (resume.error ?? core.error) as Error | null;
  const keys = [...new Set([...Object.keys(resume.data ?? {}), ...Object.keys(core.data ?? {})])];
  return (
    <>
      {err && <Alert color="red" mb="sm">{err.message}</Alert>}
      <Table striped withTableBorder data-testid="summary">
        <Table.Thead>
          <Table.Tr><Table.Th>Pos</Table.Th><Table.Th ta="right">Laporan</Table.Th><Table.Th ta="right">Core banking</Table.Th><Table.Th ta="right">Selisih</Table.Th></Table.Tr>
        </Table.Thead>
        <Table.Tbody>
          {keys.map((k) => {
            const a = toNumber(resume.data?.[k]);
            const b = toNumber(core.data?.[k]);
            const diff = a !== null && b !== null ? a - b : null;
            const bad = diff !== null && Math.abs(diff) >= 0.005;
            return (
              <Table.Tr key={k} bg={bad ? 'red.0' : undefined} data-mismatch={bad || undefined}>
                <Table.Td>{k}</Table.Td>
                <Table.Td ta="right">{formatAmount(resume.data?.[k], true)}</Table.Td>
                <Table.Td ta="right">{formatAmount(core.data?.[k], true)}</Table.Td>
                <Table.Td ta="right" c={bad ? 'red' : undefined}>{diff === null ? '' : formatAmount(diff, true)}</Table.Td>
              </Table.Tr>
            );
          })}
        </Table.Tbody>
      </Table>
      {keys.length === 0 && !err && <Text c="dimmed">Tidak ada ringkasan.</Text>}
    </>
  );
}
