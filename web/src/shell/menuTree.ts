import type { MenuRow } from '../api/types';

export interface MenuNode extends MenuRow {
  children: MenuNode[];
}

function active(m: MenuRow): boolean {
  return m.aktif === true || m.aktif === 1 || String(m.aktif) === '1';
}

// The menus above `m` (its module, then any group above that), nearest first.
function ancestors(byId: Map<string, MenuRow>, m: MenuRow): MenuRow[] {
  const out: MenuRow[] = [];
  const seen = new Set([m.menu_id]);
  for (let p = m.parent_id ? byId.get(m.parent_id) : undefined; p && !seen.has(p.menu_id); p = p.parent_id ? byId.get(p.parent_id) : undefined) {
    seen.add(p.menu_id);
    out.push(p);
  }
  return out;
}

// The sidebar: the user's menus (ids from my-menus), active only, nested by
// parent and ordered by order_num. The module of a held menu shows above it
// even when the role does not hold the module's own menu, so a lone "Report"
// still says whose it is. A child whose parent is not active is shown at the
// top level rather than lost.
export function buildMenuTree(rows: MenuRow[], allowed: Set<string>): MenuNode[] {
  const all = new Map(rows.map((m) => [m.menu_id, m]));
  const ids = new Set<string>();
  for (const m of rows) {
    if (!active(m) || !allowed.has(m.menu_id)) continue;
    ids.add(m.menu_id);
    for (const a of ancestors(all, m)) {
      if (!active(a)) break;
      ids.add(a.menu_id);
    }
  }
  const visible = rows.filter((m) => ids.has(m.menu_id));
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

// The path of the menu a page belongs to: the longest menu path it lies under
// (pages without a menu row of their own belong to the menu above them).
function ownerPath(rows: MenuRow[], pathname: string): string | null {
  let owner: string | null = null;
  for (const m of rows) {
    if (m.path && under(pathname, m.path) && (owner === null || m.path.length > owner.length)) owner = m.path;
  }
  return owner;
}

// Whether the role may open a page, as the server opens the routes behind it:
// the menu the page belongs to must be one of the role's. A group page (a
// module's own menu) opens when the role holds a menu below it; Home is a page
// of its own, not the group of every module.
export function pageAllowed(rows: MenuRow[], allowed: Set<string>, pathname: string): boolean {
  const byId = new Map(rows.map((m) => [m.menu_id, m]));
  const held = rows.filter((m) => active(m) && allowed.has(m.menu_id));
  if (held.some((m) => ancestors(byId, m).some((a) => active(a) && a.path === pathname))) return true;
  const owner = ownerPath(rows, pathname);
  return owner !== null && held.some((m) => m.path === owner);
}

// The menus that open a page, named as the server names them in its refusals
// ("LAPBUL › Proses Laporan"); a menu the server does not name is called by its
// module's and its own name.
export function grantingMenus(rows: MenuRow[], pathname: string): string[] {
  const owner = ownerPath(rows, pathname);
  if (owner === null) return [];
  const byId = new Map(rows.map((m) => [m.menu_id, m]));
  const names = rows
    .filter((m) => m.path === owner)
    .map((m) => m.label || [...ancestors(byId, m).reverse(), m].map((x) => x.menu_name).join(' › '));
  return [...new Set(names)];
}

// The page a role lands on: its first page in the sidebar's order.
export function firstPage(nodes: MenuNode[]): string | null {
  for (const n of nodes) {
    if (n.children.length > 0) {
      const p = firstPage(n.children);
      if (p) return p;
    } else if (n.path) {
      return n.path;
    }
  }
  return null;
}
