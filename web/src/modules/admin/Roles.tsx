import { ActionIcon, Button, Checkbox, Grid, Group, Paper, Stack, Table, Text, Title } from '@mantine/core';
import { modals } from '@mantine/modals';
import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { Pencil, Plus, Save, Trash2 } from 'lucide-react';
import { useEffect, useState } from 'react';
import { del, getData, post, put } from '../../api/client';
import type { MenuRow } from '../../api/types';
import { confirmChange, promptText } from '../../shell/prompt';
import { ok, QueryState, useIsAdmin } from './common';

interface Role { role_id: number; role_name: string; keterangan: string | null }

function Permissions({ role, admin }: { role: Role; admin: boolean }) {
  const qc = useQueryClient();
  const menus = useQuery({ queryKey: ['menus-all'], queryFn: () => getData<MenuRow[]>('/api/menus/') });
  const perms = useQuery({ queryKey: ['role-perms', role.role_id], queryFn: () => getData<string[]>(`/api/roles/${role.role_id}/permissions`) });
  const [ids, setIds] = useState<string[]>([]);
  useEffect(() => setIds(perms.data ?? []), [perms.data]);
  const save = useMutation({
    mutationFn: () => post<{ responseMessage: string }>(`/api/roles/${role.role_id}/permissions`, { menu_ids: ids }),
    onSuccess: (r) => { ok(r); qc.invalidateQueries({ queryKey: ['role-perms', role.role_id] }); qc.invalidateQueries({ queryKey: ['menus'] }); },
  });
  const sorted = [...(menus.data ?? [])].sort((a, b) => a.menu_id.localeCompare(b.menu_id, undefined, { numeric: true }));
  // What the save changes, asked first: the server applies a role's menus to its users' next request.
  const askSave = () => {
    const before = perms.data ?? [];
    const added = ids.filter((x) => !before.includes(x)).length;
    const removed = before.filter((x) => !ids.includes(x)).length;
    confirmChange(`Simpan hak akses ${role.role_name}?`,
      `${added} menu ditambahkan dan ${removed} menu dicabut. Perubahan berlaku segera bagi setiap pengguna dengan role ini.`,
      'Simpan', () => save.mutate());
  };
  return (
    <Paper withBorder p="md">
      <Group justify="space-between" mb="sm">
        <Title order={5}>Hak akses menu: {role.role_name}</Title>
        {admin && <Button size="xs" leftSection={<Save size={14} />} onClick={askSave} loading={save.isPending}>Simpan</Button>}
      </Group>
      {role.role_id === 1 && <Text size="sm" c="dimmed" mb="sm">Role administrator selalu melihat semua menu aktif.</Text>}
      <QueryState q={perms} />
      <Stack gap={4}>
        {sorted.map((m) => (
          <Checkbox key={m.menu_id} label={`${m.menu_id} — ${m.menu_name}`} ml={m.parent_id ? 20 : 0} disabled={!admin}
            checked={ids.includes(m.menu_id)}
            onChange={(e) => setIds(e.currentTarget.checked ? [...ids, m.menu_id] : ids.filter((x) => x !== m.menu_id))} />
        ))}
      </Stack>
    </Paper>
  );
}

export default function Roles() {
  const admin = useIsAdmin();
  const qc = useQueryClient();
  const roles = useQuery({ queryKey: ['roles'], queryFn: () => getData<Role[]>('/api/roles/') });
  const [selected, setSelected] = useState<Role | null>(null);
  const refresh = (r: { responseMessage: string }) => { ok(r); qc.invalidateQueries({ queryKey: ['roles'] }); };
  const create = useMutation({ mutationFn: (name: string) => post<{ responseMessage: string }>('/api/roles/', { role_name: name }), onSuccess: refresh });
  const rename = useMutation({ mutationFn: (v: { id: number; name: string; ket: string | null }) => put<{ responseMessage: string }>(`/api/roles/${v.id}`, { role_name: v.name, keterangan: v.ket }), onSuccess: refresh });
  const remove = useMutation({ mutationFn: (id: number) => del<{ responseMessage: string }>(`/api/roles/${id}`), onSuccess: (r) => { refresh(r); setSelected(null); } });
  return (
    <Stack>
      <Group justify="space-between">
        <Title order={2}>Hak Akses Role</Title>
        {admin && (
          <Button leftSection={<Plus size={16} />} onClick={async () => {
            const name = await promptText({ title: 'Role baru', label: 'Nama role', required: true });
            if (name) create.mutate(name);
          }}>Tambah role</Button>
        )}
      </Group>
      <QueryState q={roles} />
      <Grid>
        <Grid.Col span={{ base: 12, md: 5 }}>
          <Table striped withTableBorder highlightOnHover>
            <Table.Thead><Table.Tr><Table.Th>ID</Table.Th><Table.Th>Role</Table.Th><Table.Th>Keterangan</Table.Th>{admin && <Table.Th />}</Table.Tr></Table.Thead>
            <Table.Tbody>
              {(roles.data ?? []).map((r) => (
                <Table.Tr key={r.role_id} onClick={() => setSelected(r)} style={{ cursor: 'pointer' }} bg={selected?.role_id === r.role_id ? 'blue.0' : undefined}>
                  <Table.Td>{r.role_id}</Table.Td><Table.Td>{r.role_name}</Table.Td><Table.Td>{r.keterangan}</Table.Td>
                  {admin && (
                    <Table.Td>
                      <Group gap={4} wrap="nowrap">
                        <ActionIcon variant="subtle" aria-label={`Ubah ${r.role_name}`} onClick={async (e) => {
                          e.stopPropagation();
                          const name = await promptText({ title: 'Ubah role', label: 'Nama role', initial: r.role_name, required: true });
                          if (name) rename.mutate({ id: r.role_id, name, ket: r.keterangan });
                        }}><Pencil size={14} /></ActionIcon>
                        {r.role_id !== 1 && (
                          <ActionIcon variant="subtle" color="red" aria-label={`Hapus ${r.role_name}`} onClick={(e) => {
                            e.stopPropagation();
                            modals.openConfirmModal({ title: 'Hapus role', children: <Text size="sm">Hapus role {r.role_name}?</Text>,
                              labels: { confirm: 'Hapus', cancel: 'Batal' }, confirmProps: { color: 'red' }, onConfirm: () => remove.mutate(r.role_id) });
                          }}><Trash2 size={14} /></ActionIcon>
                        )}
                      </Group>
                    </Table.Td>
                  )}
                </Table.Tr>
              ))}
            </Table.Tbody>
          </Table>
        </Grid.Col>
        <Grid.Col span={{ base: 12, md: 7 }}>
          {selected ? <Permissions key={selected.role_id} role={selected} admin={admin} /> : <Text c="dimmed">Pilih role untuk melihat hak aksesnya.</Text>}
        </Grid.Col>
      </Grid>
    </Stack>
  );
}
