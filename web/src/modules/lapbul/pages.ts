import { lazy } from 'react';
import type { PageEntry } from '../registry';
import { menuPage } from '../menuPages';

export const pages: PageEntry[] = [
  { ...menuPage('2-2'), component: lazy(() => import('./Proses')) },
  { ...menuPage('2-3'), component: lazy(() => import('./Report')) },
  { ...menuPage('2-4'), component: lazy(() => import('./Pengaturan')) },
  { ...menuPage('2'), component: lazy(() => import('../../shell/MenuGroupPage')) },
];
