import { useQuery } from '@tanstack/react-query';
import { getData } from '../api/client';
import type { MenuRow } from '../api/types';
import { getSession } from '../auth/session';
import { buildMenuTree, type MenuNode } from './menuTree';

export function useMenus() {
  const session = getSession();
  return useQuery({
    queryKey: ['menus', session?.role_id],
    enabled: !!session,
    queryFn: async (): Promise<MenuNode[]> => {
      const [rows, ids] = await Promise.all([
        getData<MenuRow[]>('/api/menus/'),
        getData<string[]>('/api/auth/my-menus', { roleId: session?.role_id }),
      ]);
      return buildMenuTree(rows ?? [], new Set((ids ?? []).map(String)));
    },
  });
}
