import { describe, expect, it } from 'vitest';
import type { MenuRow } from '../api/types';
import { buildMenuTree, clickableTree, currentMenuId, firstPage, grantingMenus, pageAllowed } from './menuTree';

const row = (menu_id: string, parent_id: string | null, order_num: number, path: string, aktif = 1): MenuRow => ({
  menu_id, menu_name: menu_id, path, icon: null, parent_id, order_num, aktif,
});

describe('buildMenuTree', () => {
  const rows = [
    row('2-3', '2', 4, '/app/lapbul-bpr/report'),
    row('2', null, 2, '/app/lapbul-bpr'),
    row('1', null, 1, '/app'),
    row('2-2', '2', 3, '/app/lapbul-bpr/proses'),
    row('2-4', '2', 5, '/app/lapbul-bpr/pengaturan', 0),
    row('9-1', '9', 1, '/app/x'),
  ];
  it('nests, orders and drops inactive or unlisted menus', () => {
    const tree = buildMenuTree(rows, new Set(['1', '2', '2-2', '2-3', '2-4', '9-1']));
    expect(tree.map((n) => n.menu_id)).toEqual(['1', '9-1', '2']);
    expect(tree[2].children.map((n) => n.menu_id)).toEqual(['2-2', '2-3']);
  });
  it('shows the module above a menu held without it, and lands on the first page', () => {
    const tree = buildMenuTree(rows, new Set(['2-3']));
    expect(tree.map((n) => n.menu_id)).toEqual(['2']);
    expect(tree[0].children.map((n) => n.menu_id)).toEqual(['2-3']);
    expect(firstPage(tree)).toBe('/app/lapbul-bpr/report');
    expect(firstPage(buildMenuTree(rows, new Set(['1', '2-3'])))).toBe('/app');
    expect(firstPage([])).toBeNull();
  });
  it('highlights the longest matching path', () => {
    const tree = buildMenuTree(rows, new Set(['1', '2', '2-2', '2-3']));
    expect(currentMenuId(tree, '/app/lapbul-bpr/report')).toBe('2-3');
    expect(currentMenuId(tree, '/app')).toBe('1');
    expect(currentMenuId(tree, '/app/lapbul-bpr')).toBe('2');
  });
  it('leaves out menus without a page here and adds pages without a menu row under their menu', () => {
    const more = [...rows, row('7', null, 7, '/app/tks'), row('7-1', '7', 1, '/app/tks'), row('3', null, 3, '/app/slik'),
      row('3-6', '3', 7, '/app/slik/pengaturan'), row('3-1', '3', 1, '/app/slik/proses'), row('99', null, 99, '/app/pengaturan')];
    const tree = clickableTree(buildMenuTree(more, new Set(['1', '7', '7-1', '3', '3-1', '3-6', '99'])),
      new Set(['/app/tks', '/app/slik/pengaturan']),
      [{ path: '/app/pengaturan/log', title: 'Log Sistem', under: '/app/pengaturan' }]);
    expect(tree.map((n) => n.menu_id)).toEqual(['1', '3', '99']);
    expect(tree[1].children.map((n) => n.path)).toEqual(['/app/slik/proses']);
    expect(tree[2].children.map((n) => n.path)).toEqual(['/app/pengaturan/log']);
  });
});

describe('pageAllowed', () => {
  const rows = [
    row('1', null, 1, '/app'),
    row('3', null, 3, '/app/slik'),
    row('3-1', '3', 1, '/app/slik/proses'),
    row('3-7', '3', 8, '/app/slik/debius'),
    row('5', null, 5, '/app/ltbpr/proses'),
    row('99', null, 99, '/app/pengaturan'),
    row('99-4', '99', 4, '/app/pengaturan/user'),
    row('6', null, 6, '/app/obox', 0),
    row('6-1', '6', 1, '/app/obox/proses'),
    row('4', null, 4, '/app/scv-lps'),
    row('4-2', '4', 2, '/app/scv/report'),
  ];
  const cases: [string, string[], string, boolean][] = [
    ['its own menu', ['5'], '/app/ltbpr/proses', true],
    ['another module typed in', ['5'], '/app/slik/proses', false],
    ['Home is a menu of its own, not every page', ['1'], '/app/slik/debius', false],
    ['a group page above a held menu', ['3-7'], '/app/slik', true],
    ['a sibling of the held menu', ['3-7'], '/app/slik/proses', false],
    ['a page without a menu row under its menu', ['99'], '/app/pengaturan/database', true],
    ['the same page for a role with only a child of that menu', ['99-4'], '/app/pengaturan/database', false],
    ['no menus at all', [], '/app', false],
    ['a switched-off menu opens nothing', ['6'], '/app/obox', false],
    ['a switched-off group leaves its held child open', ['6-1'], '/app/obox/proses', true],
    ['Home is not the group of the modules', ['3-7'], '/app', false],
    ['a module whose group path is not a prefix of its pages', ['4-2'], '/app/scv-lps', true],
  ];
  for (const [what, ids, path, want] of cases) {
    it(what, () => expect(pageAllowed(rows, new Set(ids), path)).toBe(want));
  }
});

describe('grantingMenus', () => {
  const rows = [
    row('1', null, 1, '/app'),
    { ...row('2', null, 2, '/app/lapbul-bpr'), menu_name: 'Laporan Bulanan BPR' },
    { ...row('2-2', '2', 3, '/app/lapbul-bpr/proses'), menu_name: 'Proses Laporan', label: 'LAPBUL › Proses Laporan' },
    { ...row('2-9', '2', 9, '/app/lapbul-bpr/lain'), menu_name: 'Lain' },
    { ...row('99', null, 99, '/app/pengaturan'), label: 'Pengaturan Aplikasi' },
  ];
  it('names the menus as the server does, or by module and name', () => {
    expect(grantingMenus(rows, '/app/lapbul-bpr/proses')).toEqual(['LAPBUL › Proses Laporan']);
    expect(grantingMenus(rows, '/app/lapbul-bpr/lain')).toEqual(['Laporan Bulanan BPR › Lain']);
    expect(grantingMenus(rows, '/app/pengaturan/database')).toEqual(['Pengaturan Aplikasi']);
    expect(grantingMenus(rows, '/lain')).toEqual([]);
  });
});
