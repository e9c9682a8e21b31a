import { Alert, Button, Group, Loader, ScrollArea, Stack, Table, Tabs, Text, TextInput, Title } from '@mantine/core';
import { notifications } from '@mantine/notifications';
import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { Save } from 'lucide-react';
import { useState } from 'react';
import { get, post } from '../../api/client';
import { getSession, isAdmin } from '../../auth/session';

type MappingRow = Record<string, string | number | null>;
type Mapping = Record<string, MappingRow[] | null>;

const TABS: { key: string; label: string; editable: string[] }[] = [
  { key: '01', label: 'Form 01', editable: ['kode_perk'] },
  { key: '01_1', label: 'Form 01.1', editable: ['kode_perk'] },
  { key: '02', label: 'Form 02', editable: ['kode_perk'] },
  { key: '09', label: 'Form 09', editable: ['kode_perk'] },
  { key: '10', label: 'Form 10', editable: ['kode_perk'] },
  { key: '14', label: 'Form 14', editable: ['kode_perk'] },
  { key: '00_15', label: 'Form 00.15', editable: ['kode_trans_tab', 'kode_trans_dep'] },
  { key: '00_18', label: 'Form 00.18', editable: ['kode_perk'] },
  { key: '00_19', label: 'Form 00.19', editable: [] },
  { key: '00_20', label: 'Form 00.20', editable: [] },
];

function MappingTab({ tab, rows, admin }: { tab: (typeof TABS)[number]; rows: MappingRow[]; admin: boolean }) {
  const [edits, setEdits] = useState<Record<number, MappingRow>>({});
  const qc = useQueryClient();
  const save = useMutation({
    // The whole tab goes in one request; the server keeps all of it or none.
    mutationFn: () => post<{ responseMessage: string }>('/api/lapbul/mapping', { tab: tab.key, rows: rows.map((r, i) => ({ ...r, ...edits[i] })) }),
    onSuccess: (r) => {
      notifications.show({ color: 'green', message: r.responseMessage });
      setEdits({});
      qc.invalidateQueries({ queryKey: ['lapbul-mapping'] });
    },
  });
  const cols = rows.length ? Object.keys(rows[0]) : [];
  const canEdit = admin && tab.editable.length > 0;
  return (
    <Stack>
      {canEdit && (
        <Group>
          <Button leftSection={<Save size={16} />} onClick={() => save.mutate()} loading={save.isPending}
            disabled={Object.keys(edits).length === 0}>Simpan semua</Button>
          <Text size="sm" c="dimmed">{Object.keys(edits).length} baris diubah</Text>
        </Group>
      )}
      {!admin && <Text size="sm" c="dimmed">Hanya administrator yang dapat mengubah mapping.</Text>}
      <ScrollArea h={560}>
        <Table striped withTableBorder stickyHeader>
          <Table.Thead><Table.Tr>{cols.map((c) => <Table.Th key={c}>{c}</Table.Th>)}</Table.Tr></Table.Thead>
          <Table.Tbody>
            {rows.map((r, i) => (
              <Table.Tr key={String(r.id ?? i)} bg={edits[i] ? 'yellow.0' : undefined}>
                {cols.map((c) => (
                  <Table.Td key={c}>
                    {canEdit && tab.editable.includes(c) ? (
                      <TextInput size="xs" aria-label={`${c} ${r.sandi_pos ?? r.sandi ?? r.id}`}
                        value={String(edits[i]?.[c] ?? r[c] ?? '')}
                        onChange={(e) => setEdits({ ...edits, [i]: { ...edits[i], [c]: e.currentTarget.value } })} />
                    ) : String(r[c] ?? '')}
                  </Table.Td>
                ))}
              </Table.Tr>
            ))}
          </Table.Tbody>
        </Table>
      </ScrollArea>
    </Stack>
  );
}

export default function Pengaturan() {
  const q = useQuery({ queryKey: ['lapbul-mapping'], queryFn: () => get<Mapping>('/api/lapbul/mapping') });
  const admin = isAdmin(getSession());
  return (
    <Stack>
      <Title order={2}>Laporan Bulanan BPR - Pengaturan</Title>
      <Text c="dimmed" size="sm">Pemetaan sandi pos laporan ke kode perkiraan core banking.</Text>
      {q.isLoading && <Loader />}
      {q.isError && <Alert color="red">{(q.error as Error).message}</Alert>}
      {q.data && (
        <Tabs defaultValue="01" keepMounted={false}>
          <Tabs.List>{TABS.map((t) => <Tabs.Tab key={t.key} value={t.key}>{t.label}</Tabs.Tab>)}</Tabs.List>
          {TABS.map((t) => (
            <Tabs.Panel key={t.key} value={t.key} pt="md">
              {q.data[t.key]?.length ? <MappingTab tab={t} rows={q.data[t.key]!} admin={admin} /> : <Text c="dimmed">Belum ada data mapping.</Text>}
            </Tabs.Panel>
          ))}
        </Tabs>
      )}
    </Stack>
  );
}
