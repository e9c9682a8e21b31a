import { describe, expect, it } from 'vitest';
import { MENUS, SUB_PAGES } from '../../lib/menus';
import { pages } from '../registry';

// The server refuses a menu path without a page from its own list (its menu
// table's pages); the UI must have exactly those pages.
describe('menu page paths', () => {
  it('the UI has a page for every page path of the server, and no other', () => {
    const server = new Set([...Object.values(MENUS), ...Object.values(SUB_PAGES)].map((p) => p.path));
    expect(server.size).toBeGreaterThan(30);
    expect(pages.map((p) => p.path).sort()).toEqual([...server].sort());
  });
});
