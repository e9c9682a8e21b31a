// Pages keyed by menu path. Each module folder holds a pages.ts that exports its
// entries; a module adds its pages by adding that file. Entries marked
// `placeholder` (modules not in this version) give way to a real page of the
// same path.
import type { ComponentType, LazyExoticComponent } from 'react';

export interface PageEntry {
  path: string;
  title: string;
  component: LazyExoticComponent<ComponentType> | ComponentType;
  placeholder?: boolean;
  // Pages without a menu row of their own, listed under this menu's page.
  under?: string;
  icon?: string;
}

const modules = import.meta.glob<{ pages: PageEntry[] }>('./*/pages.ts', { eager: true });

export function resolvePages(all: PageEntry[][]): PageEntry[] {
  const byPath = new Map<string, PageEntry>();
  for (const list of all) {
    for (const p of list) {
      const had = byPath.get(p.path);
      if (!had || (had.placeholder && !p.placeholder)) byPath.set(p.path, p);
    }
  }
  return [...byPath.values()];
}

export const pages: PageEntry[] = resolvePages(Object.values(modules).map((m) => m.pages));
