import { describe, expect, it } from 'vitest';

// The server refuses a menu path without a page from its own list; it must name
// exactly the pages the UI has.
const source = import.meta.glob<string>('../../../../internal/delivery/http/access/page_paths.cpp',
  { query: '?raw', import: 'default', eager: true });
const pageFiles = import.meta.glob<string>('../*/pages.ts', { query: '?raw', import: 'default', eager: true });

describe('menu page paths', () => {
  it('the server knows every page path of the UI, and no other', () => {
    const cpp = Object.values(source)[0] ?? '';
    const server = [...cpp.matchAll(/^\s+"(\/app[^"]*)",$/gm)].map((m) => m[1]).sort();
    const ui = new Set<string>();
    for (const text of Object.values(pageFiles))
      for (const m of text.matchAll(/['"](\/app(?:\/[a-z0-9-]+)*)['"]/g)) ui.add(m[1]);
    expect(server.length).toBeGreaterThan(30);
    expect(server).toEqual([...ui].sort());
  });
});
