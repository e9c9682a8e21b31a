import { lazy } from 'react';
import type { PageEntry } from '../registry';

export const pages: PageEntry[] = [
  { path: '/app/ltbpr/proses', title: 'Laporan Tahunan BPR', component: lazy(() => import('./Proses')) },
];
