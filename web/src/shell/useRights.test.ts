import { describe, expect, it } from 'vitest';

// The rights a page asks about must be rights of the server's route table, or
// the page would hide its buttons from everyone but the administrator.
const source = import.meta.glob<string>('../../../internal/delivery/http/access/route_menus.cpp',
  { query: '?raw', import: 'default', eager: true });
const pages = import.meta.glob<string>('../modules/*/*.{ts,tsx}', { query: '?raw', import: 'default', eager: true });
const hook = import.meta.glob<string>('./useRights.ts', { query: '?raw', import: 'default', eager: true });

describe('rights the pages ask about', () => {
  it('are rights of the route table', () => {
    const cpp = Object.values(source)[0] ?? '';
    const server = new Set([...cpp.matchAll(/\.right = "([a-z.-]+)"/g)].map((m) => m[1]));
    const type = /export type Right = ([^;]+);/.exec(Object.values(hook)[0] ?? '')?.[1] ?? '';
    const declared = [...type.matchAll(/'([a-z.-]+)'/g)].map((m) => m[1]);
    expect(declared.length).toBeGreaterThan(2);
    const asked = new Set<string>();
    for (const text of Object.values(pages)) for (const m of text.matchAll(/useRight\('([^']+)'\)|: Right => [^;]*/g)) {
      if (m[1]) asked.add(m[1]);
      // A page's right chosen by the record's kind: each right it may answer.
      else for (const r of m[0].matchAll(/'([a-z]+\.[a-z.-]+)'/g)) asked.add(r[1]);
    }
    expect(server.size).toBeGreaterThan(20);
    expect(asked.size).toBeGreaterThan(2);
    for (const r of [...declared, ...asked]) expect(server.has(r), r).toBe(true);
  });
});
