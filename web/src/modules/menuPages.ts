// A page's path and title as the server's menu table has them (../lib/menus.ts),
// for the modules' pages.ts.
import { MENUS, SUB_PAGES, type MenuId, type SubPageKey } from '../lib/menus';
import type { PageEntry } from './registry';

export function menuPage(id: MenuId): Pick<PageEntry, 'path' | 'title'> {
  return { path: MENUS[id].path, title: MENUS[id].label };
}

// A page without a menu row of its own, listed under its menu's page.
export function subPage(key: SubPageKey): Pick<PageEntry, 'path' | 'title' | 'under' | 'icon'> {
  const p = SUB_PAGES[key];
  return { path: p.path, title: p.title, under: p.under, icon: p.icon };
}
