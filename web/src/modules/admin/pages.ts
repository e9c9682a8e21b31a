import { lazy } from 'react';
import type { PageEntry } from '../registry';

export const pages: PageEntry[] = [
  { path: '/app/pengaturan', title: 'Pengaturan Aplikasi', component: lazy(() => import('./Settings')) },
  { path: '/app/patch-aplikasi', title: 'Patch Aplikasi', component: lazy(() => import('./Patch')) },
  { path: '/app/pengaturan/user', title: 'Manajemen User', component: lazy(() => import('./Users')) },
  { path: '/app/pengaturan/menu', title: 'Manajemen Menu', component: lazy(() => import('./Menus')) },
  { path: '/app/pengaturan/role', title: 'Hak Akses Role', component: lazy(() => import('./Roles')) },
  { path: '/app/utility/scheduler', title: 'Scheduler Config', component: lazy(() => import('./Scheduler')) },
  { path: '/app/about', title: 'About', component: lazy(() => import('./About')) },
  { path: '/app/pengaturan/parameter', title: 'Parameter Sistem', component: lazy(() => import('./Parameters')), under: '/app/pengaturan', icon: 'SlidersHorizontal' },
  { path: '/app/pengaturan/log', title: 'Log Sistem', component: lazy(() => import('./SystemLog')), under: '/app/pengaturan', icon: 'ScrollText' },
  { path: '/app/pengaturan/audit', title: 'Audit Penyesuaian', component: lazy(() => import('./Audit')), under: '/app/pengaturan', icon: 'ClipboardCheck' },
  { path: '/app/pengaturan/database', title: 'Konfigurasi Database', component: lazy(() => import('./DatabaseConfig')), under: '/app/pengaturan', icon: 'Database' },
];
