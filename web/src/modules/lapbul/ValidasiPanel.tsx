import { Alert, Badge, Group, Loader, Table, Text } from '@mantine/core';
import { useQuery } from '@tanstack/react-query';
import { formatAmount } from '../../lib/format';
import { getValidasi } from './api';

export function ValidasiPanel({ prefix }: { prefix: string }) {
  const q = useQuery({ queryKey: ['lapbul', prefix, 'validasi'], queryFn: () => getValidasi(prefix) });
  if (q.isLoading) return <Loader />;
  if (q.isError) return <Alert color="red">{(q.error as Error).message}</Alert>;
  const v = q.data!;
  return (
    <>
      <Group mb="sm">
        <Badge color={v.total_selisih === 0 ? 'green' : 'red'} size="lg" data-testid="validasi-status">{v.status_keseluruhan}</Badge>
        <Text size="sm">{v.total_lolos} dari {v.total_aturan} aturan lolos; {v.total_selisih} selisih</Text>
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
            {(v.items ?? []).map((it) => (
              <Table.Tr key={it.id} bg={it.is_match ? undefined : 'red.0'} data-match={it.is_match}>
                <Table.Td>{it.id}</Table.Td><Table.Td>{it.kategori}</Table.Td><Table.Td>{it.form_induk}</Table.Td><Table.Td>{it.form_rincian}</Table.Td>
                <Table.Td ta="right">{formatAmount(it.nilai_induk, true)}</Table.Td>
                <Table.Td ta="right">{formatAmount(it.nilai_rincian, true)}</Table.Td>
                <Table.Td ta="right" c={it.is_match ? undefined : 'red'}>{formatAmount(it.selisih, true)}</Table.Td>
                <Table.Td>{it.keterangan}{!it.is_match && it.saran && <Text size="xs" c="dimmed">{it.saran}</Text>}</Table.Td>
              </Table.Tr>
            ))}
          </Table.Tbody>
        </Table>
      </Table.ScrollContainer>
    </>
  );
}
