import { lazy } from 'react';
import type { PageEntry } from '../registry';

const NotAvailable = lazy(() => import('./NotAvailable'));

// Menus of modules this version does not carry. A module that lands adds its own
// pages.ts with the same paths, which take precedence over these.
const paths: [string, string][] = [
  ['/app/slik/pengaturan', 'SLIK OJK - Pengaturan'],
  ['/app/tks', 'Tingkat Kesehatan (TKS)'],
];

export const pages: PageEntry[] = paths.map(([path, title]) => ({
  path,
  title,
  component: NotAvailable,
  placeholder: true,
}));
