import { Alert, Badge, Group, Loader, Table, Text } from '@mantine/core';
import { useQuery } from '@tanstack/react-query';
import { formatAmount } from '../../lib/format';
import { getValidasi } from './api';

export function ValidasiPanel({ prefix }: { prefix: string }) {
  const q = useQuery({ queryKey: ['lapbul', prefix, 'validasi'], queryFn: () => getValidasi(prefix) });
  if (q.isLoading) return <Loader />;
  if (q.isError) return <Alert color="red">{(q.error as Error).message}</Alert>;
  const v = q.data!;
  const overall = v.status_keseluruhan === 'PASS' ? 'green' : v.total_selisih > 0 ? 'red' : 'yellow';
  return (
    <>
      <Group mb="sm">
        <Badge color={overall} size="lg" data-testid="validasi-status">{v.status_keseluruhan}</Badge>
        <Text size="sm">
          {v.total_lolos} dari {v.total_aturan} aturan lolos; {v.total_selisih} selisih
          {v.total_tidak_ada_data > 0 && `; ${v.total_tidak_ada_data} tidak ada data atau belum update data`}
        </Text>
      </Group>
      <Table.ScrollContainer minWidth={900}>
        <Table withTableBorder data-testid="validasi">
          <Table.Thead>
            <Table.Tr>
              <Table.Th>ID</Table.Th><Table.Th>Kategori</Table.Th><Table.Th>Form induk</Table.Th><Table.Th>Form rincian</Table.Th>
              <Table.Th ta="right">Nilai induk</Table.Th><Table.Th ta="right">Nilai rincian</Table.Th><Table.Th ta="right">Selisih</Table.Th>
              <Table.Th>Keterangan</Table.Th>
            </Table.Tr>
          </Table.Thead>
          <Table.Tbody>
            {(v.items ?? []).map((it) => {
              // Two missing figures compared nothing: neither a match nor a difference.
              const noData = it.status === 'tidak ada data';
              // Totals Update Data has not written are no figures to compare.
              const noUpdate = it.status === 'belum update data';
              return (
                <Table.Tr key={it.id} bg={noData || noUpdate ? 'yellow.0' : it.is_match ? undefined : 'red.0'} data-match={it.is_match} data-status={it.status}>
                  <Table.Td>{it.id}</Table.Td><Table.Td>{it.kategori}</Table.Td><Table.Td>{it.form_induk}</Table.Td><Table.Td>{it.form_rincian}</Table.Td>
                  <Table.Td ta="right">{formatAmount(it.nilai_induk, true)}</Table.Td>
                  <Table.Td ta="right">{formatAmount(it.nilai_rincian, true)}</Table.Td>
                  <Table.Td ta="right" c={it.is_match || noData || noUpdate ? undefined : 'red'}>{formatAmount(it.selisih, true)}</Table.Td>
                  <Table.Td>
                    {noData && <Badge color="yellow" variant="light" size="sm" mr="xs">tidak ada data</Badge>}
                    {noUpdate && <Badge color="orange" variant="light" size="sm" mr="xs">belum update data</Badge>}
                    {it.keterangan}
                    {!it.is_match && !noData && it.saran && <Text size="xs" c="dimmed">{it.saran}</Text>}
                  </Table.Td>
                </Table.Tr>
              );
            })}
          </Table.Tbody>
        </Table>
      </Table.ScrollContainer>
    </>
  );
}
