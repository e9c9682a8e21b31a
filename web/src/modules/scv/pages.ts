import { lazy } from 'react';
import type { PageEntry } from '../registry';
import { menuPage } from '../menuPages';

export const pages: PageEntry[] = [
  { ...menuPage('4-1'), component: lazy(() => import('./Proses')) },
  { ...menuPage('4-2'), component: lazy(() => import('./Report')) },
  { ...menuPage('4-3'), component: lazy(() => import('./Pengaturan')) },
  { ...menuPage('4'), component: lazy(() => import('../../shell/MenuGroupPage')) },
];
