import type { MenuRow } from '../api/types';

export interface MenuNode extends MenuRow {
  children: MenuNode[];
}

function active(m: MenuRow): boolean {
  return m.aktif === true || m.aktif === 1 || String(m.aktif) === '1';
}

// The sidebar: the user's menus (ids from my-menus), active only, nested by
// parent and ordered by order_num. A child whose parent is not visible is shown
// at the top level rather than lost.
export function buildMenuTree(rows: MenuRow[], allowed: Set<string>): MenuNode[] {
  const visible = rows.filter((m) => active(m) && allowed.has(m.menu_id));
  const byId = new Map<string, MenuNode>(visible.map((m) => [m.menu_id, { ...m, children: [] }]));
  const roots: MenuNode[] = [];
  for (const node of byId.values()) {
    const parent = node.parent_id ? byId.get(node.parent_id) : undefined;
    if (parent && parent !== node) parent.children.push(node);
    else roots.push(node);
  }
  const sort = (list: MenuNode[]) => {
    list.sort((a, b) => (a.order_num ?? 0) - (b.order_num ?? 0) || a.menu_id.localeCompare(b.menu_id));
    list.forEach((n) => sort(n.children));
  };
  sort(roots);
  return roots;
}

export interface ExtraPage {
  path: string;
  title: string;
  icon?: string;
  under: string;
}

// The sidebar as a user can click it: menus whose page this version does not
// carry are left out (a group with nothing left too), and pages without a menu
// row of their own become children of the menu they belong under.
export function clickableTree(nodes: MenuNode[], missing: Set<string>, extras: ExtraPage[]): MenuNode[] {
  const walk = (list: MenuNode[]): MenuNode[] =>
    list.flatMap((n) => {
      const children = walk(n.children);
      for (const e of extras) {
        if (e.under !== n.path || children.some((c) => c.path === e.path)) continue;
        children.push({ menu_id: `page:${e.path}`, menu_name: e.title, path: e.path, icon: e.icon ?? null, parent_id: n.menu_id,
          order_num: 1000 + children.length, aktif: 1, children: [] });
      }
      const gone = !!n.path && missing.has(n.path);
      if (gone && children.length === 0) return [];
      if (n.children.length > 0 && children.length === 0 && !n.path) return [];
      return [{ ...n, children }];
    });
  return walk(nodes);
}

// The menu whose path is the longest prefix of the current location.
export function currentMenuId(nodes: MenuNode[], pathname: string): string | null {
  let best: { id: string; len: number } | null = null;
  const walk = (list: MenuNode[]) => {
    for (const n of list) {
      const p = n.path ?? '';
      if (p && (pathname === p || pathname.startsWith(p + '/'))) {
        if (!best || p.length > best.len) best = { id: n.menu_id, len: p.length };
      }
      walk(n.children);
    }
  };
  walk(nodes);
  return best ? (best as { id: string }).id : null;
}

function under(pathname: string, path: string): boolean {
  return pathname === path || pathname.startsWith(path + '/');
}

// Whether the role may open a page, as the server opens the routes behind it:
// the page belongs to the menu whose path is its longest prefix (pages without a
// menu row of their own belong to the menu above them), and that menu must be
// one of the role's; a group page opens when the role holds a menu below it.
export function pageAllowed(rows: MenuRow[], allowed: Set<string>, pathname: string): boolean {
  const held = rows.filter((m) => active(m) && allowed.has(m.menu_id) && m.path);
  if (held.some((m) => under(m.path as string, pathname))) return true;
  let owner: string | null = null;
  for (const m of rows) {
    if (m.path && under(pathname, m.path) && (owner === null || m.path.length > owner.length)) owner = m.path;
  }
  return owner !== null && held.some((m) => m.path === owner);
}
