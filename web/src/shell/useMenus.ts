import { useQuery } from '@tanstack/react-query';
import { getData } from '../api/client';
import type { MenuRow } from '../api/types';
import { getSession } from '../auth/session';
import { pages } from '../modules/registry';
import { buildMenuTree, clickableTree, type MenuNode } from './menuTree';

const missing = new Set(pages.filter((p) => p.placeholder).map((p) => p.path));
const extras = pages.flatMap((p) => (p.under ? [{ path: p.path, title: p.title, icon: p.icon, under: p.under }] : []));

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
      return clickableTree(buildMenuTree(rows ?? [], new Set((ids ?? []).map(String))), missing, extras);
    },
  });
}
