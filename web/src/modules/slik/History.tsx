import { Alert, Button, Group, Loader, Select, Stack, Table, Text, TextInput, Title } from '@mantine/core';
import { useMutation } from '@tanstack/react-query';
import { Search } from 'lucide-react';
import { useState } from 'react';
import { formatCell, historyKind } from '../../lib/format';
import { searchHistory, SEGMENTS, type HistoryField } from './api';

const FIELDS = [
  { value: 'no_rekening', label: 'No. rekening' },
  { value: 'cif', label: 'CIF' },
  { value: 'nik', label: 'NIK' },
];

// Every period's segment rows of one account, customer or identity number.
export default function History() {
  const [field, setField] = useState<HistoryField>('no_rekening');
  const [value, setValue] = useState('');
  const [segmen, setSegmen] = useState<string | null>('f01');
  const search = useMutation({ mutationFn: () => searchHistory(segmen ?? '', field, value.trim()) });
  const rows = search.data?.rows ?? [];
  const cols = rows.length ? Object.keys(rows[0]) : [];
  return (
    <Stack>
      <Title order={2}>SLIK OJK - History Data</Title>
      <Group align="flex-end">
        <Select label="Segmen" w={260} value={segmen} onChange={setSegmen} clearable placeholder="Semua segmen"
          data={SEGMENTS.map((s) => ({ value: s.key, label: s.label }))} />
        <Select label="Cari berdasarkan" w={160} data={FIELDS} value={field} allowDeselect={false}
          onChange={(v) => v && setField(v as HistoryField)} />
        <TextInput label="Nilai" w={240} value={value} onChange={(e) => setValue(e.currentTarget.value)}
          onKeyDown={(e) => e.key === 'Enter' && value.trim() && search.mutate()} data-testid="history-value" />
        <Button leftSection={<Search size={16} />} disabled={!value.trim()} loading={search.isPending} onClick={() => search.mutate()}>
          Cari
        </Button>
      </Group>
      {search.isPending && <Loader />}
      {search.isError && <Alert color="red">{(search.error as Error).message}</Alert>}
      {search.data && rows.length === 0 && <Text c="dimmed">{search.data.message ?? 'Data tidak ditemukan'}</Text>}
      {rows.length > 0 && (
        <>
          <Text size="sm">{rows.length} baris dari {search.data?.tables_checked ?? 0} tabel yang diperiksa.</Text>
          <Table.ScrollContainer minWidth={900}>
            <Table striped highlightOnHover data-testid="history-rows">
              <Table.Thead>
                <Table.Tr>{cols.map((c) => <Table.Th key={c}>{c.replace(/_/g, ' ').toUpperCase()}</Table.Th>)}</Table.Tr>
              </Table.Thead>
              <Table.Tbody>
                {rows.map((r, i) => (
                  <Table.Tr key={i}>
                    {cols.map((c) => {
                      const kind = historyKind(c, r[c]);
                      return <Table.Td key={c} ta={kind === 'number' ? 'right' : undefined}>{formatCell(r[c], kind)}</Table.Td>;
                    })}
                  </Table.Tr>
                ))}
              </Table.Tbody>
            </Table>
          </Table.ScrollContainer>
        </>
      )}
    </Stack>
  );
}
