import { Alert, Badge, Group, Loader, Paper, Table, Text } from '@mantine/core';
import { useQuery } from '@tanstack/react-query';
import { Fragment } from 'react';
import type { ReportRow } from '../../api/types';
import { formatAmount, periodEndDate, toNumber } from '../../lib/format';
import { getResume, getResumeCore, getResumeSelisih, type ResumeBaris } from './api';

// The accounts behind one line's difference, by cause, as the SLIK summary lists them.
function Causes({ baris }: { baris: ResumeBaris }) {
  return (
    <Paper withBorder p="xs" data-testid={`summary-selisih-${baris.key}`}>
      {baris.sebab.map((c) => (
        <Group key={c.kode} justify="space-between" wrap="nowrap" data-cause={c.kode}>
          <Text size="sm" c={c.kode === 'tidak_dijelaskan' || c.kode === 'belum_dihitung' ? 'red' : undefined}>
            {c.keterangan} ({formatAmount(c.rekening)} rekening{c.contoh.length ? `: ${c.contoh.join(', ')}` : ''}
            {c.rekening > c.contoh.length ? ', …' : ''})
          </Text>
          <Text size="sm">{formatAmount(c.nominal, true)}</Text>
        </Group>
      ))}
    </Paper>
  );
}

// The report's totals beside the core banking's, each line in words; a line
// that differs is red unless every rupiah of it has its cause, listed below it.
export function SummaryPanel({ report }: { report: ReportRow }) {
  const prefix = report.prefix_table ?? '';
  const resume = useQuery({ queryKey: ['lapbul', prefix, 'resume'], queryFn: () => getResume(prefix) });
  // The core's balances belong to a day: the period's month end.
  const tanggal = periodEndDate(report.periode);
  const core = useQuery({ queryKey: ['lapbul', tanggal, 'resume-core'], queryFn: () => getResumeCore(tanggal) });
  const rincian = useQuery({
    queryKey: ['lapbul', prefix, tanggal, 'resume-selisih'],
    queryFn: () => getResumeSelisih(prefix, tanggal),
    enabled: !!prefix,
  });
  // The lines' words and causes come with the differences: no line shows its key or a red it does not have.
  if (resume.isLoading || core.isLoading || rincian.isLoading) return <Loader />;
  const err = (resume.error ?? core.error ?? rincian.error) as Error | null;
  const keys = [...new Set([...Object.keys(resume.data ?? {}), ...Object.keys(core.data ?? {})])];
  const label = (k: string) => rincian.data?.label[k] ?? k;
  const lineOf = (k: string) => rincian.data?.baris.find((b) => b.key === k);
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
            const differs = diff !== null && Math.abs(diff) >= 0.005;
            const line = lineOf(k);
            const explained = differs && !!line && line.sesuai;
            const bad = differs && !explained;
            return (
              <Fragment key={k}>
                <Table.Tr bg={bad ? 'red.0' : undefined} data-mismatch={bad || undefined} data-key={k}>
                  <Table.Td>{label(k)}</Table.Td>
                  <Table.Td ta="right">{formatAmount(resume.data?.[k], true)}</Table.Td>
                  <Table.Td ta="right">{formatAmount(core.data?.[k], true)}</Table.Td>
                  <Table.Td ta="right" c={bad ? 'red' : undefined}>
                    {diff === null ? '' : formatAmount(diff, true)}
                    {explained && <Badge ml="xs" size="xs" color="green" variant="light">dijelaskan</Badge>}
                  </Table.Td>
                </Table.Tr>
                {differs && line && line.sebab.length > 0 && (
                  <Table.Tr><Table.Td colSpan={4}><Causes baris={line} /></Table.Td></Table.Tr>
                )}
              </Fragment>
            );
          })}
        </Table.Tbody>
      </Table>
      {keys.length === 0 && !err && <Text c="dimmed">Tidak ada ringkasan.</Text>}
    </>
  );
}
