import { lazy } from 'react';
import type { PageEntry } from '../registry';
import { menuPage } from '../menuPages';

export const pages: PageEntry[] = [
  { ...menuPage('3-1'), component: lazy(() => import('./Proses')) },
  { ...menuPage('3-8'), component: lazy(() => import('./Lunas')) },
  { ...menuPage('3-2'), component: lazy(() => import('./DataKeuangan')) },
  { ...menuPage('3-3'), component: lazy(() => import('./DataManajemen')) },
  { ...menuPage('3-5'), component: lazy(() => import('./Report')) },
  { ...menuPage('3-4'), component: lazy(() => import('./History')) },
  { ...menuPage('3-7'), component: lazy(() => import('./Debius')) },
  { ...menuPage('3-9'), component: lazy(() => import('./HapusTagih')) },
  { ...menuPage('3'), component: lazy(() => import('../../shell/MenuGroupPage')) },
];
