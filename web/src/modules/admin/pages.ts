import { lazy } from 'react';
import type { PageEntry } from '../registry';
import { menuPage, subPage } from '../menuPages';

export const pages: PageEntry[] = [
  { ...menuPage('99'), component: lazy(() => import('./Settings')) },
  { ...menuPage('99-1'), component: lazy(() => import('./Patch')) },
  { ...menuPage('99-4'), component: lazy(() => import('./Users')) },
  { ...menuPage('99-5'), component: lazy(() => import('./Menus')) },
  { ...menuPage('99-6'), component: lazy(() => import('./Roles')) },
  { ...menuPage('99-7'), component: lazy(() => import('./Scheduler')) },
  { ...menuPage('99-9'), component: lazy(() => import('./About')) },
  { ...subPage('parameter'), component: lazy(() => import('./Parameters')) },
  { ...subPage('log'), component: lazy(() => import('./SystemLog')) },
  { ...subPage('audit'), component: lazy(() => import('./Audit')) },
  { ...subPage('database'), component: lazy(() => import('./DatabaseConfig')) },
];
