import { Alert, Select, Stack, Table, Text, Title } from '@mantine/core';
import { modals } from '@mantine/modals';
import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { getData, put } from '../../api/client';
import { getSession } from '../../auth/session';
import { ok, QueryState, useIsAdmin } from './common';
import { roleChangeRefusal } from './users';

interface User { user_id: string; user_name: string; nama_lengkap: string; unit_kerja: string; role_id: number | null; role_name: string | null; nama_kantor: string | null }
interface Role { role_id: number; role_name: string }

const NO_ROLE = '0';
const NO_ROLE_TEXT = 'user dapat login, tetapi tidak melihat menu apa pun dan tidak memiliki hak administrator '
  + '(kecuali pada instalasi baru yang belum memiliki administrator, atau bila namanya tercantum sebagai admin_users '
  + 'di konfigurasi).';

export default function Users() {
  const admin = useIsAdmin();
  const me = getSession()?.username ?? '';
  const qc = useQueryClient();
  const users = useQuery({ queryKey: ['users'], queryFn: () => getData<User[]>('/api/users/') });
  const roles = useQuery({ queryKey: ['roles'], queryFn: () => getData<Role[]>('/api/roles/') });
  const setRole = useMutation({
    mutationFn: (v: { id: string; role: number | null }) => put<{ responseMessage: string }>(`/api/users/${encodeURIComponent(v.id)}`, { role_id: v.role }),
    onSuccess: (r) => { ok(r); qc.invalidateQueries({ queryKey: ['users'] }); },
  });
  const roleOptions = [
    { value: NO_ROLE, label: 'Tanpa role (tidak ada menu)' },
    ...(roles.data ?? []).map((r) => ({ value: String(r.role_id), label: r.role_name })),
  ];
  const roleName = (id: number | null) => (id ? (roles.data ?? []).find((r) => r.role_id === id)?.role_name ?? `role ${id}` : 'Tanpa role');
  // A role change ends the user's open sessions: it is asked first, naming both roles.
  const askRole = (u: User, v: string | null) => {
    const role = v && v !== NO_ROLE ? Number(v) : null;
    if (role === (u.role_id || null)) return;
    const refusal = roleChangeRefusal(users.data ?? [], u, role);
    if (refusal) {
      modals.open({ title: 'Role tidak dapat diubah', children: <Alert color="red" data-testid="role-refused">{refusal}</Alert> });
      return;
    }
    modals.openConfirmModal({
      title: 'Ubah role user',
      children: (
        <Stack gap="xs">
          <Text size="sm">Ubah role {u.user_name} ({u.nama_lengkap}) dari {roleName(u.role_id || null)} menjadi {roleName(role)}?</Text>
          {role === null && <Text size="sm">{NO_ROLE_TEXT}</Text>}
          <Text size="sm" c="dimmed">
            Sesi {u.user_name} yang sedang terbuka diakhiri; pada langkah berikutnya ia diberi tahu bahwa aksesnya berubah
            dan diminta login kembali.
          </Text>
        </Stack>
      ),
      labels: { confirm: 'Ubah role', cancel: 'Batal' },
      onConfirm: () => setRole.mutate({ id: u.user_id, role }),
    });
  };
  return (
    <Stack>
      <Title order={2}>Manajemen User</Title>
      <QueryState q={users} />
      {!admin && <Text size="sm" c="dimmed">Hanya administrator yang dapat mengubah role user.</Text>}
      <Alert color="gray" data-testid="no-role-note">Tanpa role: {NO_ROLE_TEXT}</Alert>
      <Table striped withTableBorder data-testid="users">
        <Table.Thead><Table.Tr><Table.Th>User</Table.Th><Table.Th>Nama lengkap</Table.Th><Table.Th>Kantor</Table.Th><Table.Th>Role</Table.Th></Table.Tr></Table.Thead>
        <Table.Tbody>
          {(users.data ?? []).map((u) => (
            <Table.Tr key={u.user_id}>
              <Table.Td>{u.user_name}</Table.Td>
              <Table.Td>{u.nama_lengkap}</Table.Td>
              <Table.Td>{u.unit_kerja} {u.nama_kantor}</Table.Td>
              <Table.Td>
                {admin ? (
                  <Select size="xs" w={220} allowDeselect={false} aria-label={`Role ${u.user_name}`}
                    // Taking one's own role away would end one's own administration.
                    data={u.user_name === me ? roleOptions.filter((o) => o.value !== NO_ROLE) : roleOptions}
                    value={u.role_id ? String(u.role_id) : NO_ROLE}
                    onChange={(v) => askRole(u, v)} />
                ) : (u.role_name ?? '-')}
              </Table.Td>
            </Table.Tr>
          ))}
        </Table.Tbody>
      </Table>
    </Stack>
  );
}
