import { useQuery } from '@tanstack/react-query';
import { getData } from '../api/client';
import { getSession, isAdmin } from '../auth/session';

// The route families a role may use, as the server's route table names them
// (internal/delivery/http/access/route_menus.cpp): a page shows a button only when the
// role holds the right behind its route, so no button answers 403.
export type Right = 'lapbul.proses' | 'slik.proses' | 'slik.lunas' | 'scv.proses';

export function useRight(right: Right): boolean {
  const session = getSession();
  const admin = isAdmin(session);
  const rights = useQuery({
    queryKey: ['rights', session?.role_id],
    enabled: !!session && !admin,
    queryFn: () => getData<string[]>('/api/auth/my-rights'),
    staleTime: 60_000,
  });
  return admin || (rights.data ?? []).includes(right);
}
