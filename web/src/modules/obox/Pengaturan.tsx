import { Alert, Button, Group, Loader, ScrollArea, Stack, Table, Tabs, Text, TextInput, Title } from '@mantine/core';
import { notifications } from '@mantine/notifications';
import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { Save } from 'lucide-react';
import { useState } from 'react';
import { getSession, isAdmin } from '../../auth/session';
import { getMapping, saveMapping, type MappingRow } from './api';

const TABS = [
  { key: 'lq005', label: 'LQ005-A' }, { key: 'lq006', label: 'LQ006-A' },
  { key: 'op001', label: 'OP001-A' }, { key: 'op002', label: 'OP002-A' },
];

function MappingTab({ tab, rows, admin }: { tab: string; rows: MappingRow[]; admin: boolean }) {
  const [edits, setEdits] = useState<Record<number, Partial<MappingRow>>>({});
  const qc = useQueryClient();
  const save = useMutation({
    mutationFn: () => saveMapping(tab, rows.map((r) => ({ ...r, ...edits[r.id] }))),
    onSuccess: (r) => {
      notifications.show({ color: 'green', message: r.message });
      setEdits({});
      qc.invalidateQueries({ queryKey: ['obox-mapping'] });
    },
    onError: (e: Error) => notifications.show({ color: 'red', message: e.message }),
  });
  const edit = (id: number, k: 'kode_perk' | 'deskripsi', v: string) => setEdits((e) => ({ ...e, [id]: { ...e[id], [k]: v } }));
  if (rows.length === 0) return <Text c="dimmed">Belum ada baris pemetaan untuk form ini.</Text>;
  return (
    <Stack>
      {admin && (
        <Group justify="flex-end">
          <Button leftSection={<Save size={16} />} onClick={() => save.mutate()} loading={save.isPending}
            disabled={Object.keys(edits).length === 0}>Simpan semua</Button>
        </Group>
      )}
      <ScrollArea h={560}>
        <Table striped stickyHeader>
          <Table.Thead>
            <Table.Tr><Table.Th>Grup</Table.Th><Table.Th>Sandi pos</Table.Th><Table.Th>Deskripsi</Table.Th><Table.Th>Kode perkiraan</Table.Th></Table.Tr>
          </Table.Thead>
          <Table.Tbody>
            {rows.map((r) => {
              const e = edits[r.id] ?? {};
              return (
                <Table.Tr key={r.id}>
                  <Table.Td>{r.form}</Table.Td>
                  <Table.Td>{r.sandi_pos}</Table.Td>
                  <Table.Td>{admin
                    ? <TextInput size="xs" value={e.deskripsi ?? r.deskripsi} onChange={(ev) => edit(r.id, 'deskripsi', ev.currentTarget.value)} aria-label="Deskripsi" />
                    : r.deskripsi}</Table.Td>
                  <Table.Td>{admin
                    ? <TextInput size="xs" value={e.kode_perk ?? r.kode_perk} onChange={(ev) => edit(r.id, 'kode_perk', ev.currentTarget.value)} aria-label="Kode perkiraan" />
                    : r.kode_perk}</Table.Td>
                </Table.Tr>
              );
            })}
          </Table.Tbody>
        </Table>
      </ScrollArea>
    </Stack>
  );
}

export default function Pengaturan() {
  const admin = isAdmin(getSession());
  const mapping = useQuery({ queryKey: ['obox-mapping'], queryFn: getMapping });
  return (
    <Stack>
      <Title order={2}>OBOX - Pengaturan</Title>
      <Text size="sm" c="dimmed">Pemetaan sandi pos OBOX ke kode perkiraan buku besar.</Text>
      {mapping.isLoading && <Loader />}
      {mapping.isError && <Alert color="red">{(mapping.error as Error).message}</Alert>}
      {mapping.data && (
        <Tabs defaultValue={TABS[0].key} keepMounted={false}>
          <Tabs.List>{TABS.map((t) => <Tabs.Tab key={t.key} value={t.key}>{t.label}</Tabs.Tab>)}</Tabs.List>
          {TABS.map((t) => (
            <Tabs.Panel key={t.key} value={t.key} pt="md"><MappingTab tab={t.key} rows={mapping.data[t.key] ?? []} admin={admin} /></Tabs.Panel>
          ))}
        </Tabs>
      )}
    </Stack>
  );
}
