import { lazy } from 'react';
import type { PageEntry } from '../registry';

export const pages: PageEntry[] = [
  { path: '/app/scv/proses', title: 'Proses Laporan', component: lazy(() => import('./Proses')) },
  { path: '/app/scv/report', title: 'Report', component: lazy(() => import('./Report')) },
  { path: '/app/scv/pengaturan', title: 'Pengaturan', component: lazy(() => import('./Pengaturan')) },
  { path: '/app/scv-lps', title: 'SCV LPS', component: lazy(() => import('../../shell/MenuGroupPage')) },
];
