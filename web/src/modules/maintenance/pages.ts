import { lazy } from 'react';
import type { PageEntry } from '../registry';

export const pages: PageEntry[] = [
  { path: '/app/sql-analyzer', title: 'SQL Analyzer', component: lazy(() => import('./SqlAnalyzer')) },
  { path: '/app/backup', title: 'Backup Data', component: lazy(() => import('./Backup')) },
];
