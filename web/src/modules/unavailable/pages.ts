import { lazy } from 'react';
import type { PageEntry } from '../registry';
import { menuPage } from '../menuPages';

const NotAvailable = lazy(() => import('./NotAvailable'));

// Menus of modules this version does not carry. A module that lands adds its own
// pages.ts with the same paths, which take precedence over these.
const menus: Pick<PageEntry, 'path' | 'title'>[] = [
  { ...menuPage('3-6'), title: 'SLIK OJK - Pengaturan' },
  menuPage('7'),
];

export const pages: PageEntry[] = menus.map((m) => ({ ...m, component: NotAvailable, placeholder: true }));
