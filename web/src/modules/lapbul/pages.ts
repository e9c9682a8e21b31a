import { lazy } from 'react';
import type { PageEntry } from '../registry';

export const pages: PageEntry[] = [
  { path: '/app/lapbul-bpr/proses', title: 'Proses Laporan', component: lazy(() => import('./Proses')) },
  { path: '/app/lapbul-bpr/report', title: 'Report', component: lazy(() => import('./Report')) },
];
