import { Button, Group, Pagination, Select, Stack, Table, Text, TextInput, Title } from '@mantine/core';
import { useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import { get } from '../../api/client';
import { formatAmount, formatDateTime, periodLabel } from '../../lib/format';
import { QueryState } from './common';

interface Entry {
  id: number; modul: string; periode: string; prefix_table: string; form_code: string; table_name: string; record_id: string;
  field_name: string; tipe_penyesuaian: string; nilai_awal: string; nilai_baru: string; keterangan: string; created_at: string;
}
const LIMIT = 50;

export default function Audit() {
  const [draft, setDraft] = useState({ modul: 'LAPBUL', periode: '', prefixTable: '' });
  const [filter, setFilter] = useState(draft);
  const [page, setPage] = useState(1);
  const q = useQuery({
    queryKey: ['audit', filter, page],
    queryFn: () => get<{ data: Entry[]; total: number }>('/api/audit/adjustments', { ...filter, page, limit: LIMIT }),
  });
  const apply = () => {
    if (draft.periode && !/^\d{6}$/.test(draft.periode)) return;
    setFilter(draft);
    setPage(1);
  };
  return (
    <Stack>
      <Title order={2}>Audit Penyesuaian</Title>
      <Group align="flex-end">
        <Select label="Modul" data={['LAPBUL', 'SLIK', 'OBOX', 'SCV', 'LTBPR']} value={draft.modul} clearable onChange={(v) => setDraft({ ...draft, modul: v ?? '' })} w={140} />
        <TextInput label="Periode" placeholder="YYYYMM" value={draft.periode} onChange={(e) => setDraft({ ...draft, periode: e.currentTarget.value })}
          error={draft.periode && !/^\d{6}$/.test(draft.periode) ? 'Enam digit' : undefined} w={120} />
        <TextInput label="Laporan (prefix)" value={draft.prefixTable} onChange={(e) => setDraft({ ...draft, prefixTable: e.currentTarget.value })} w={160} />
        <Button onClick={apply}>Tampilkan</Button>
      </Group>
      <QueryState q={q} />
      {q.data && <Text size="sm" c="dimmed">{q.data.total.toLocaleString('id-ID')} penyesuaian</Text>}
      <Table.ScrollContainer minWidth={1100}>
        <Table striped withTableBorder>
          <Table.Thead><Table.Tr><Table.Th>Waktu</Table.Th><Table.Th>Modul</Table.Th><Table.Th>Periode</Table.Th><Table.Th>Form</Table.Th><Table.Th>Record</Table.Th><Table.Th>Kolom</Table.Th><Table.Th>Jenis</Table.Th><Table.Th>Nilai awal</Table.Th><Table.Th>Nilai baru</Table.Th><Table.Th>Keterangan</Table.Th></Table.Tr></Table.Thead>
          <Table.Tbody>
            {(q.data?.data ?? []).map((e) => (
              <Table.Tr key={e.id}>
                <Table.Td>{formatDateTime(e.created_at)}</Table.Td><Table.Td>{e.modul}</Table.Td><Table.Td>{periodLabel(e.periode)}</Table.Td><Table.Td>{e.form_code}</Table.Td>
                <Table.Td>{e.record_id}</Table.Td><Table.Td>{e.field_name}</Table.Td><Table.Td>{e.tipe_penyesuaian}</Table.Td>
                <Table.Td ta="right">{formatAmount(e.nilai_awal)}</Table.Td><Table.Td ta="right">{formatAmount(e.nilai_baru)}</Table.Td><Table.Td><Text size="xs">{e.keterangan}</Text></Table.Td>
              </Table.Tr>
            ))}
          </Table.Tbody>
        </Table>
      </Table.ScrollContainer>
      {q.data && q.data.total > LIMIT && <Pagination value={page} onChange={setPage} total={Math.ceil(q.data.total / LIMIT)} />}
    </Stack>
  );
}
