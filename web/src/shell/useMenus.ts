import { useQuery } from '@tanstack/react-query';
import { getData } from '../api/client';
import type { MenuRow } from '../api/types';
import { getSession, isAdmin } from '../auth/session';
import { pages } from '../modules/registry';
import { buildMenuTree, clickableTree, firstPage, grantingMenus, pageAllowed, type MenuNode } from './menuTree';

const missing = new Set(pages.filter((p) => p.placeholder).map((p) => p.path));
const extras = pages.flatMap((p) => (p.under ? [{ path: p.path, title: p.title, icon: p.icon, under: p.under }] : []));

interface MenuData {
  rows: MenuRow[];
  ids: Set<string>;
}

// Every menu row and the ids of the role's menus, read once for the sidebar and
// the page guard.
function useMenuData<T>(select: (d: MenuData) => T) {
  const session = getSession();
  return useQuery({
    queryKey: ['menus', session?.role_id],
    enabled: !!session,
    queryFn: async (): Promise<MenuData> => {
      const ids = await getData<string[]>('/api/auth/my-menus', { roleId: session?.role_id });
      // The menu rows are open to a role that holds a menu; one without any has no sidebar.
      if (!ids?.length && !isAdmin(session)) return { rows: [], ids: new Set<string>() };
      const rows = await getData<MenuRow[]>('/api/menus/');
      return { rows: rows ?? [], ids: new Set((ids ?? []).map(String)) };
    },
    select,
  });
}

const sidebarOf = (d: MenuData): MenuNode[] => clickableTree(buildMenuTree(d.rows, d.ids), missing, extras);

export function useMenus() {
  return useMenuData(sidebarOf);
}

export interface PageAccess {
  allowed: boolean;
  // The menus that open the page, as the server's refusals name them.
  granting: string[];
  // The role's first page in the sidebar; null for a role without pages.
  landing: string | null;
}

// Whether the role may open the page at `path`; undefined while the menus load.
export function usePageAccess(path: string) {
  return useMenuData((d): PageAccess => ({
    allowed: pageAllowed(d.rows, d.ids, path),
    granting: grantingMenus(d.rows, path),
    landing: firstPage(sidebarOf(d)),
  }));
}
