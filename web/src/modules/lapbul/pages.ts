import { lazy } from 'react';
import type { PageEntry } from '../registry';

export const pages: PageEntry[] = [
  { path: '/app/lapbul-bpr/proses', title: 'Proses Laporan', component: lazy(() => import('./Proses')) },
  { path: '/app/lapbul-bpr/report', title: 'Report', component: lazy(() => import('./Report')) },
  { path: '/app/lapbul-bpr/pengaturan', title: 'Pengaturan', component: lazy(() => import('./Pengaturan')) },
  { path: '/app/lapbul-bpr', title: 'Laporan Bulanan BPR', component: lazy(() => import('../../shell/MenuGroupPage')) },
];
