import { Select, Stack, Table, Text, Title } from '@mantine/core';
import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { getData, put } from '../../api/client';
import { getSession } from '../../auth/session';
import { ok, QueryState, useIsAdmin } from './common';

interface User { user_id: string; user_name: string; nama_lengkap: string; unit_kerja: string; role_id: number | null; role_name: string | null; nama_kantor: string | null }
interface Role { role_id: number; role_name: string }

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
  const roleOptions = (roles.data ?? []).map((r) => ({ value: String(r.role_id), label: r.role_name }));
  return (
    <Stack>
      <Title order={2}>Manajemen User</Title>
      <QueryState q={users} />
      {!admin && <Text size="sm" c="dimmed">Hanya administrator yang dapat mengubah role user.</Text>}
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
                  <Select size="xs" w={200} data={roleOptions} value={u.role_id ? String(u.role_id) : null} placeholder="Tanpa role"
                    aria-label={`Role ${u.user_name}`}
                    // Taking one's own role away would end one's own administration.
                    clearable={u.user_name !== me}
                    onChange={(v) => setRole.mutate({ id: u.user_id, role: v ? Number(v) : null })} />
                ) : (u.role_name ?? '-')}
              </Table.Td>
            </Table.Tr>
          ))}
        </Table.Tbody>
      </Table>
    </Stack>
  );
}
