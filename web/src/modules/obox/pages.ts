import { lazy } from 'react';
import type { PageEntry } from '../registry';

export const pages: PageEntry[] = [
  { path: '/app/obox/proses', title: 'OBOX - Proses Laporan', component: lazy(() => import('./Proses')) },
  { path: '/app/obox/entry-buku', title: 'OBOX - Entry Buku', component: lazy(() => import('./EntryBuku')) },
  { path: '/app/obox/pengaturan', title: 'OBOX - Pengaturan', component: lazy(() => import('./Pengaturan')) },
  { path: '/app/obox', title: 'OBOX', component: lazy(() => import('../../shell/MenuGroupPage')) },
];
