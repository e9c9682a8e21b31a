// What the users page knows before it asks about a role change.

export interface UserRole { user_id: string; role_id: number | null }

export const LAST_ADMINISTRATOR =
  'Pengguna ini satu-satunya administrator: role administratornya tidak dapat dicabut atau dihapus. Jadikan '
  + 'pengguna lain administrator lebih dulu.';

// The server refuses to take the administrator role from its last holder; the
// page says so instead of asking a question whose answer would be refused.
export function roleChangeRefusal(users: UserRole[], target: UserRole, role: number | null): string | null {
  if (target.role_id !== 1 || role === 1) return null;
  const admins = users.filter((u) => u.role_id === 1).length;
  return admins <= 1 ? LAST_ADMINISTRATOR : null;
}
