import { lazy } from 'react';
import type { PageEntry } from '../registry';

const NotAvailable = lazy(() => import('./NotAvailable'));

// Menus of modules this version does not carry. A module that lands adds its own
// pages.ts with the same paths, which take precedence over these.
const paths: [string, string][] = [
  ['/app/slik', 'SLIK OJK'],
  ['/app/slik/proses', 'SLIK OJK - Proses Laporan'],
  ['/app/slik/lunas', 'SLIK OJK - Pelaporan Lunas'],
  ['/app/slik/data-keuangan', 'SLIK OJK - Data Keuangan Debitur'],
  ['/app/slik/data-manajemen', 'SLIK OJK - Data Manajemen Debitur'],
  ['/app/slik/history', 'SLIK OJK - History Data'],
  ['/app/slik/report', 'SLIK OJK - Report'],
  ['/app/slik/pengaturan', 'SLIK OJK - Pengaturan'],
  ['/app/slik/debius', 'SLIK OJK - Daftar Debius'],
  ['/app/slik/hapus-tagih', 'SLIK OJK - Daftar Hapus Tagih'],
  ['/app/ltbpr/proses', 'Laporan Tahunan BPR'],
  ['/app/obox', 'OBOX'],
  ['/app/obox/proses', 'OBOX - Proses Laporan'],
  ['/app/obox/entry-buku', 'OBOX - Entry Buku'],
  ['/app/obox/pengaturan', 'OBOX - Pengaturan'],
  ['/app/tks', 'Tingkat Kesehatan (TKS)'],
];

export const pages: PageEntry[] = paths.map(([path, title]) => ({
  path,
  title,
  component: NotAvailable,
  placeholder: true,
}));
