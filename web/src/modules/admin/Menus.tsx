import { ActionIcon, Button, Group, Modal, NumberInput, Select, Stack, Switch, Table, Text, TextInput, Title } from '@mantine/core';
import { modals } from '@mantine/modals';
import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { Pencil, Plus, Trash2 } from 'lucide-react';
import { useState } from 'react';
import { del, getData, post, put } from '../../api/client';
import type { MenuRow } from '../../api/types';
import { MenuIcon } from '../../shell/MenuIcon';
import { pages } from '../registry';

// A menu opens one of the app's pages; the server refuses any other path.
const pageChoices = [...pages].sort((a, b) => a.path.localeCompare(b.path))
  .map((p) => ({ value: p.path, label: `${p.path} — ${p.title}` }));
const hasPage = (path: string) => pages.some((p) => p.path === path);
import { ok, QueryState, useIsAdmin } from './common';

type Draft = Omit<MenuRow, 'aktif'> & { aktif: number };

function MenuForm({ initial, isNew, onClose }: { initial: Draft; isNew: boolean; onClose: () => void }) {
  const [m, setM] = useState<Draft>(initial);
  const [error, setError] = useState<string | null>(null);
  // A path typed that no page has: the picker drops it on leaving the field, the form says so and saves nothing.
  const [unknownPath, setUnknownPath] = useState('');
  const qc = useQueryClient();
  const save = useMutation({
    mutationFn: () => {
      const body = { ...m, path: m.path || null, icon: m.icon || null, parent_id: m.parent_id || null };
      return isNew ? post<{ responseMessage: string }>('/api/menus/', body) : put<{ responseMessage: string }>(`/api/menus/${encodeURIComponent(m.menu_id)}`, body);
    },
    onSuccess: (r) => { ok(r); qc.invalidateQueries({ queryKey: ['menus'] }); qc.invalidateQueries({ queryKey: ['menus-all'] }); onClose(); },
  });
  const submit = () => {
    if (!m.menu_id.trim() || !m.menu_name.trim()) return setError('ID dan nama menu wajib diisi');
    if (unknownPath) return setError(`Path ${unknownPath} tidak memiliki halaman: pilih salah satu halaman aplikasi atau kosongkan path`);
    if (m.path && !hasPage(m.path)) return setError(`Path ${m.path} tidak memiliki halaman: pilih salah satu halaman aplikasi atau kosongkan path`);
    setError(null);
    save.mutate();
  };
  return (
    <Modal opened onClose={onClose} title={isNew ? 'Menu baru' : `Ubah menu ${m.menu_id}`}>
      <Stack>
        <TextInput label="ID menu" value={m.menu_id} disabled={!isNew} required onChange={(e) => setM({ ...m, menu_id: e.currentTarget.value })} />
        <TextInput label="Nama menu" value={m.menu_name} required onChange={(e) => setM({ ...m, menu_name: e.currentTarget.value })} />
        <Select label="Halaman (path)" data={pageChoices} value={m.path || null} searchable clearable
          description="Halaman yang dibuka menu ini; kosongkan untuk menu grup yang hanya berisi submenu"
          error={unknownPath ? `Path ${unknownPath} tidak memiliki halaman` : m.path && !hasPage(m.path) ? `Path ${m.path} tidak memiliki halaman` : undefined}
          onBlur={(e) => {
            const typed = e.currentTarget.value.trim();
            const match = pageChoices.find((o) => o.label === typed || o.value === typed);
            if (match && m.path !== match.value) setM({ ...m, path: match.value });
            setUnknownPath(typed && !match ? typed : '');
          }}
          onChange={(v) => { setUnknownPath(''); setM({ ...m, path: v ?? '' }); }} comboboxProps={{ withinPortal: true }} />
        <TextInput label="Ikon (nama lucide)" value={m.icon ?? ''} onChange={(e) => setM({ ...m, icon: e.currentTarget.value })} rightSection={<MenuIcon name={m.icon} />} />
        <TextInput label="Induk (ID menu)" value={m.parent_id ?? ''} onChange={(e) => setM({ ...m, parent_id: e.currentTarget.value })} />
        <NumberInput label="Urutan" value={m.order_num} onChange={(v) => setM({ ...m, order_num: Number(v) || 0 })} />
        <Switch label="Aktif" checked={m.aktif === 1} onChange={(e) => setM({ ...m, aktif: e.currentTarget.checked ? 1 : 0 })} />
        {error && <Text c="red" size="sm" role="alert">{error}</Text>}
        <Group justify="flex-end"><Button variant="default" onClick={onClose}>Batal</Button><Button onClick={submit} loading={save.isPending}>Simpan</Button></Group>
      </Stack>
    </Modal>
  );
}

export default function Menus() {
  const admin = useIsAdmin();
  const qc = useQueryClient();
  const menus = useQuery({ queryKey: ['menus-all'], queryFn: () => getData<MenuRow[]>('/api/menus/') });
  const [edit, setEdit] = useState<{ m: Draft; isNew: boolean } | null>(null);
  const remove = useMutation({
    mutationFn: (id: string) => del<{ responseMessage: string }>(`/api/menus/${encodeURIComponent(id)}`),
    onSuccess: (r) => { ok(r); qc.invalidateQueries({ queryKey: ['menus-all'] }); qc.invalidateQueries({ queryKey: ['menus'] }); },
  });
  const rows = [...(menus.data ?? [])].sort((a, b) => a.menu_id.localeCompare(b.menu_id, undefined, { numeric: true }));
  return (
    <Stack>
      <Group justify="space-between">
        <Title order={2}>Manajemen Menu</Title>
        {admin && <Button leftSection={<Plus size={16} />} onClick={() => setEdit({ isNew: true, m: { menu_id: '', menu_name: '', path: '', icon: '', parent_id: '', order_num: 0, aktif: 1 } })}>Tambah menu</Button>}
      </Group>
      <QueryState q={menus} />
      <Table striped withTableBorder>
        <Table.Thead><Table.Tr><Table.Th>ID</Table.Th><Table.Th>Ikon</Table.Th><Table.Th>Nama</Table.Th><Table.Th>Path</Table.Th><Table.Th>Induk</Table.Th><Table.Th>Urutan</Table.Th><Table.Th>Aktif</Table.Th>{admin && <Table.Th />}</Table.Tr></Table.Thead>
        <Table.Tbody>
          {rows.map((m) => (
            <Table.Tr key={m.menu_id}>
              <Table.Td>{m.menu_id}</Table.Td><Table.Td><MenuIcon name={m.icon} /></Table.Td><Table.Td>{m.menu_name}</Table.Td><Table.Td>{m.path}</Table.Td>
              <Table.Td>{m.parent_id}</Table.Td><Table.Td>{m.order_num}</Table.Td><Table.Td>{Number(m.aktif) === 1 ? 'Ya' : 'Tidak'}</Table.Td>
              {admin && (
                <Table.Td>
                  <Group gap={4} wrap="nowrap">
                    <ActionIcon variant="subtle" aria-label={`Ubah ${m.menu_name}`} onClick={() => setEdit({ isNew: false, m: { ...m, aktif: Number(m.aktif) } })}><Pencil size={14} /></ActionIcon>
                    <ActionIcon variant="subtle" color="red" aria-label={`Hapus ${m.menu_name}`} onClick={() => modals.openConfirmModal({
                      title: 'Hapus menu', children: <Text size="sm">Hapus menu {m.menu_name} ({m.menu_id})?</Text>,
                      labels: { confirm: 'Hapus', cancel: 'Batal' }, confirmProps: { color: 'red' }, onConfirm: () => remove.mutate(m.menu_id) })}>
                      <Trash2 size={14} />
                    </ActionIcon>
                  </Group>
                </Table.Td>
              )}
            </Table.Tr>
          ))}
        </Table.Tbody>
      </Table>
      {edit && <MenuForm initial={edit.m} isNew={edit.isNew} onClose={() => setEdit(null)} />}
    </Stack>
  );
}
