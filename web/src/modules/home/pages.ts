import { lazy } from 'react';
import type { PageEntry } from '../registry';

export const pages: PageEntry[] = [
  { path: '/app', title: 'Home', component: lazy(() => import('./Home')) },
];
