import { lazy } from 'react';
import type { PageEntry } from '../registry';

export const pages: PageEntry[] = [
  { path: '/app/obox/proses', title: 'OBOX - Proses Laporan', component: lazy(() => import('./Proses')) },
  { path: '/app/obox', title: 'OBOX', component: lazy(() => import('../../shell/MenuGroupPage')) },
];
