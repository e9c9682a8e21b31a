export interface MenuRow {
  menu_id: string;
  menu_name: string;
  path: string | null;
  icon: string | null;
  parent_id: string | null;
  order_num: number;
  aktif: number | boolean;
  // How the server's refusals name the menu ("LAPBUL › Report"); absent for a menu it does not know.
  label?: string;
}

export interface ReportRow {
  id: number;
  kode_laporan: string;
  nama_laporan: string | null;
  periode: string | null;
  tahun: number | null;
  bulan: number | null;
  status_lapor: string | null;
  tanggal_dibuat: string | null;
  tanggal_update: string | null;
  dibuat_oleh: string | null;
  keterangan: string | null;
  jenis_pelaporan: string | null;
  no_surat: string | null;
  prefix_table: string | null;
  // How many of the report's tables exist (null for a code without a table set).
  tabel_ada?: number | null;
  tabel_total?: number | null;
}

export interface JobProgress {
  status: 'idle' | 'processing' | 'done' | 'error' | 'stopped' | string;
  progress: number;
  message: string;
}
