import { lazy } from 'react';
import type { PageEntry } from '../registry';
import { menuPage } from '../menuPages';

export const pages: PageEntry[] = [
  { ...menuPage('6-1'), title: 'OBOX - Proses Laporan', component: lazy(() => import('./Proses')) },
  { ...menuPage('6-2'), title: 'OBOX - Entry Buku', component: lazy(() => import('./EntryBuku')) },
  { ...menuPage('6-3'), title: 'OBOX - Pengaturan', component: lazy(() => import('./Pengaturan')) },
  { ...menuPage('6'), component: lazy(() => import('../../shell/MenuGroupPage')) },
];
