import { lazy } from 'react';
import type { PageEntry } from '../registry';

export const pages: PageEntry[] = [
  { path: '/app/slik/proses', title: 'Proses Laporan', component: lazy(() => import('./Proses')) },
  { path: '/app/slik/lunas', title: 'Pelaporan Lunas', component: lazy(() => import('./Lunas')) },
  { path: '/app/slik/data-keuangan', title: 'Data Keuangan Debitur', component: lazy(() => import('./DataKeuangan')) },
  { path: '/app/slik/data-manajemen', title: 'Data Manajemen Debitur', component: lazy(() => import('./DataManajemen')) },
  { path: '/app/slik/report', title: 'Report', component: lazy(() => import('./Report')) },
  { path: '/app/slik/history', title: 'History Data', component: lazy(() => import('./History')) },
  { path: '/app/slik/debius', title: 'Daftar Debius', component: lazy(() => import('./Debius')) },
  { path: '/app/slik/hapus-tagih', title: 'Daftar Hapus Tagih', component: lazy(() => import('./HapusTagih')) },
  { path: '/app/slik', title: 'SLIK OJK', component: lazy(() => import('../../shell/MenuGroupPage')) },
];
