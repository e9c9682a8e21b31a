import { Alert, Button, Group, Loader, ScrollArea, Stack, Table, Tabs, Text, TextInput, Title } from '@mantine/core';
import { notifications } from '@mantine/notifications';
import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { Save } from 'lucide-react';
import { useState } from 'react';
import { getSession, isAdmin } from '../../auth/session';
import { confirmDiscard, useUnsavedGuard } from '../../lib/useUnsavedGuard';
import { getMapping, saveMapping, type MappingRow } from './api';

const TABS = [
  { key: 'lq005', label: 'LQ005-A' }, { key: 'lq006', label: 'LQ006-A' },
  { key: 'op001', label: 'OP001-A' }, { key: 'op002', label: 'OP002-A' },
];

type Edits = Record<number, Partial<MappingRow>>;

function MappingTab({ tab, label, rows, admin, edits, setEdits }: {
  tab: string;
  label: string;
  rows: MappingRow[];
  admin: boolean;
  edits: Edits;
  setEdits: (f: (e: Edits) => Edits) => void;
}) {
  const qc = useQueryClient();
  const save = useMutation({
    mutationFn: () => saveMapping(tab, rows.map((r) => ({ ...r, ...edits[r.id] }))),
    onSuccess: (r) => {
      notifications.show({ color: 'green', message: r.message });
      setEdits(() => ({}));
      qc.invalidateQueries({ queryKey: ['obox-mapping'] });
    },
    onError: (e: Error) => notifications.show({ color: 'red', message: e.message }),
  });
  const edit = (id: number, k: 'kode_perk' | 'deskripsi', v: string) => setEdits((e) => ({ ...e, [id]: { ...e[id], [k]: v } }));
  const changed = Object.keys(edits).length;
  if (rows.length === 0) return <Text c="dimmed">Belum ada baris pemetaan untuk form ini.</Text>;
  return (
    <Stack>
      {admin && (
        <Group justify="space-between">
          <Text size="sm" c={changed ? 'orange' : 'dimmed'} data-testid="mapping-dirty">
            {changed ? `${changed} baris ${label} diubah dan belum disimpan` : 'Tidak ada perubahan yang belum disimpan'}
          </Text>
          <Group>
            <Button variant="default" disabled={changed === 0} onClick={() => setEdits(() => ({}))}>Batalkan perubahan</Button>
            <Button leftSection={<Save size={16} />} onClick={() => save.mutate()} loading={save.isPending}
              disabled={changed === 0}>Simpan semua</Button>
          </Group>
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
  const [tab, setTab] = useState(TABS[0].key);
  // The edits live above the tabs: a tab switch never drops them unasked.
  const [edits, setEdits] = useState<Edits>({});
  const current = TABS.find((t) => t.key === tab) ?? TABS[0];
  const changed = Object.keys(edits).length;
  const what = `${changed} baris pemetaan ${current.label}`;
  useUnsavedGuard(changed > 0, what);
  const switchTab = (v: string | null) => {
    if (!v || v === tab) return;
    if (changed === 0) return setTab(v);
    confirmDiscard(what, () => {
      setEdits({});
      setTab(v);
    });
  };
  return (
    <Stack>
      <Title order={2}>OBOX - Pengaturan</Title>
      <Text size="sm" c="dimmed">Pemetaan sandi pos OBOX ke kode perkiraan buku besar.</Text>
      {mapping.isLoading && <Loader />}
      {mapping.isError && <Alert color="red">{(mapping.error as Error).message}</Alert>}
      {mapping.data && (
        <Tabs value={tab} onChange={switchTab} keepMounted={false}>
          <Tabs.List>{TABS.map((t) => <Tabs.Tab key={t.key} value={t.key}>{t.label}</Tabs.Tab>)}</Tabs.List>
          {TABS.map((t) => (
            <Tabs.Panel key={t.key} value={t.key} pt="md">
              <MappingTab tab={t.key} label={t.label} rows={mapping.data[t.key] ?? []} admin={admin} edits={edits} setEdits={setEdits} />
            </Tabs.Panel>
          ))}
        </Tabs>
      )}
    </Stack>
  );
}
