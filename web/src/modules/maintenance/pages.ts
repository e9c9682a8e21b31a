import { lazy } from 'react';
import type { PageEntry } from '../registry';
import { menuPage } from '../menuPages';

export const pages: PageEntry[] = [
  { ...menuPage('99-2'), component: lazy(() => import('./SqlAnalyzer')) },
  { ...menuPage('99-3'), component: lazy(() => import('./Backup')) },
];
