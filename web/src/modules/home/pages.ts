import { lazy } from 'react';
import type { PageEntry } from '../registry';
import { menuPage } from '../menuPages';

export const pages: PageEntry[] = [
  { ...menuPage('1'), component: lazy(() => import('./Home')) },
];
