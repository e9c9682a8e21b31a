import { describe, expect, it } from 'vitest';
import type { MenuRow } from '../api/types';
import { buildMenuTree, currentMenuId } from './menuTree';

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
  it('highlights the longest matching path', () => {
    const tree = buildMenuTree(rows, new Set(['1', '2', '2-2', '2-3']));
    expect(currentMenuId(tree, '/app/lapbul-bpr/report')).toBe('2-3');
    expect(currentMenuId(tree, '/app')).toBe('1');
    expect(currentMenuId(tree, '/app/lapbul-bpr')).toBe('2');
  });
});
