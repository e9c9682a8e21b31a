import { Alert, Loader, Stack, Table, Text, Title } from '@mantine/core';
import { useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import type { ReportRow } from '../../api/types';
import { formatAmount, periodLabel } from '../../lib/format';
import { getKomparasi } from './api';
import { ReportPicker } from './ReportPicker';

const pct = (v: number) => `${formatAmount(v, true)}%`;
// The server's direction words, as the clerk reads them.
const DIRECTION: Record<string, string> = { up: 'Naik', down: 'Turun', flat: 'Tetap' };

export function KomparasiPanel({ report, reports }: { report: ReportRow; reports: ReportRow[] }) {
  const earlier = reports.filter((r) => (r.periode ?? '') < (report.periode ?? ''));
  const [lalu, setLalu] = useState<ReportRow | null>(earlier.find((r) => r.jenis_pelaporan === '0') ?? earlier[0] ?? null);
  const q = useQuery({
    queryKey: ['lapbul', report.prefix_table, 'komparasi', lalu?.prefix_table],
    queryFn: () => getKomparasi(report, lalu!),
    enabled: !!lalu,
  });
  return (
    <Stack>
      <ReportPicker reports={earlier} value={lalu} onChange={setLalu} label="Dibandingkan dengan" />
      {!lalu && <Text c="dimmed">Tidak ada laporan periode sebelumnya untuk dibandingkan.</Text>}
      {q.isLoading && lalu && <Loader />}
      {q.isError && <Alert color="red">{(q.error as Error).message}</Alert>}
      {q.data && (
        <>
          <Table withTableBorder striped data-testid="komparasi">
            <Table.Thead><Table.Tr><Table.Th>Indikator</Table.Th><Table.Th ta="right">{periodLabel(q.data.periode_lalu)}</Table.Th><Table.Th ta="right">{periodLabel(q.data.periode_ini)}</Table.Th><Table.Th ta="right">Perubahan</Table.Th><Table.Th ta="right">%</Table.Th><Table.Th>Catatan</Table.Th></Table.Tr></Table.Thead>
            <Table.Tbody>
              {q.data.ringkasan.map((m) => (
                <Table.Tr key={m.label} bg={m.warning ? 'yellow.0' : undefined}>
                  <Table.Td>{m.label}</Table.Td>
                  <Table.Td ta="right">{m.is_percentage ? pct(m.nilai_lalu) : formatAmount(m.nilai_lalu)}</Table.Td>
                  <Table.Td ta="right">{m.is_percentage ? pct(m.nilai_ini) : formatAmount(m.nilai_ini)}</Table.Td>
                  <Table.Td ta="right">{m.is_percentage ? pct(m.delta) : formatAmount(m.delta)}</Table.Td>
                  <Table.Td ta="right">{pct(m.pct_change)}</Table.Td>
                  <Table.Td>{m.warning || (DIRECTION[m.status] ?? m.status)}</Table.Td>
                </Table.Tr>
              ))}
            </Table.Tbody>
          </Table>
          <Title order={5}>Kredit per kolektibilitas</Title>
          <Table withTableBorder striped>
            <Table.Thead><Table.Tr><Table.Th>Kolektibilitas</Table.Th><Table.Th ta="right">Saldo lalu</Table.Th><Table.Th ta="right">Saldo ini</Table.Th><Table.Th ta="right">Perubahan</Table.Th><Table.Th ta="right">%</Table.Th></Table.Tr></Table.Thead>
            <Table.Tbody>
              {q.data.matriks_kredit.map((m) => (
                <Table.Tr key={m.kolektibilitas}><Table.Td>{m.kolektibilitas} {m.nama_kol}</Table.Td><Table.Td ta="right">{formatAmount(m.saldo_lalu)}</Table.Td><Table.Td ta="right">{formatAmount(m.saldo_ini)}</Table.Td><Table.Td ta="right">{formatAmount(m.delta)}</Table.Td><Table.Td ta="right">{pct(m.pct_change)}</Table.Td></Table.Tr>
              ))}
            </Table.Tbody>
          </Table>
          {q.data.downgrade_alert && q.data.downgrade_alert.length > 0 && (
            <>
              <Title order={5}>Debitur turun kolektibilitas</Title>
              <Table withTableBorder>
                <Table.Thead><Table.Tr><Table.Th>Rekening</Table.Th><Table.Th>Debitur</Table.Th><Table.Th>Kol lalu</Table.Th><Table.Th>Kol ini</Table.Th><Table.Th ta="right">Baki debet ini</Table.Th></Table.Tr></Table.Thead>
                <Table.Tbody>
                  {q.data.downgrade_alert.map((d) => (
                    <Table.Tr key={d.no_rekening} bg="red.0"><Table.Td>{d.no_rekening}</Table.Td><Table.Td>{d.nama_debitur}</Table.Td><Table.Td>{d.kol_lalu}</Table.Td><Table.Td>{d.kol_ini}</Table.Td><Table.Td ta="right">{formatAmount(d.baki_debet_ini)}</Table.Td></Table.Tr>
                  ))}
                </Table.Tbody>
              </Table>
            </>
          )}
          {q.data.pos_fluktuatif && q.data.pos_fluktuatif.length > 0 && (
            <>
              <Title order={5}>Pos yang berubah tajam</Title>
              <Table withTableBorder>
                <Table.Thead><Table.Tr><Table.Th>Form</Table.Th><Table.Th>Sandi pos</Table.Th><Table.Th>Deskripsi</Table.Th><Table.Th ta="right">Saldo lalu</Table.Th><Table.Th ta="right">Saldo ini</Table.Th><Table.Th ta="right">%</Table.Th></Table.Tr></Table.Thead>
                <Table.Tbody>
                  {q.data.pos_fluktuatif.map((p) => (
                    <Table.Tr key={`${p.form}-${p.sandi_pos}`} bg="yellow.0"><Table.Td>{p.form}</Table.Td><Table.Td>{p.sandi_pos}</Table.Td><Table.Td>{p.deskripsi}</Table.Td><Table.Td ta="right">{formatAmount(p.saldo_lalu)}</Table.Td><Table.Td ta="right">{formatAmount(p.saldo_ini)}</Table.Td><Table.Td ta="right">{pct(p.pct_change)}</Table.Td></Table.Tr>
                  ))}
                </Table.Tbody>
              </Table>
            </>
          )}
        </>
      )}
    </Stack>
  );
}
