import { api, getData, post } from '../../api/client';
import type { JobProgress, ReportRow } from '../../api/types';

const BASE = '/api/slik';

export type Kode = 'SLIK' | 'SLIK_LUNAS';

export interface Reply {
  responseCode?: string;
  responseMessage?: string;
}

export const reportsKey = (kode: Kode) => ['reports', kode];

export function listReports(kode: Kode): Promise<ReportRow[]> {
  return getData<ReportRow[]>('/api/reports', { kode }).then((r) => r ?? []);
}

export interface CreateBody {
  kode_laporan: Kode;
  tahun: number;
  bulan: number;
  jenis_pelaporan: string;
  nomor_surat?: string;
  dibuat_oleh: string;
  duplikasi_data: 'ya' | 'tidak';
  tgl_lunas_mulai?: string;
  tgl_lunas_selesai?: string;
  force?: boolean;
}

export interface Overlap {
  id: number;
  prefix_table: string;
  tgl_mulai: string;
  tgl_akhir: string;
}

// "01" with OVERLAP_WARNING is not a failure: the caller asks whether to replace.
export async function createReport(b: CreateBody): Promise<Reply & { overlapping?: Overlap[] }> {
  const r = await api<Reply & { overlapping?: Overlap[] }>('POST', `${BASE}/create-laporan`, { body: b });
  if (r.responseCode === '01' && r.responseMessage === 'OVERLAP_WARNING') return r;
  if (r.responseCode !== '00') throw new Error(r.responseMessage ?? 'Gagal membuat laporan');
  return r;
}

export const deleteReport = (id: number) => post<Reply>(`${BASE}/delete-laporan`, { id });
export const updateStatus = (id: number, status_lapor: string) =>
  post<Reply>(`${BASE}/update-status-laporan`, { id, status_lapor });

export interface JobQuery {
  periode: string;
  prefixTable: string;
  hitungDebius?: string;
  tglLunasMulai?: string;
  tglLunasSelesai?: string;
}

export const startJob = (code: string, q: JobQuery) =>
  api<{ success: boolean; message: string }>('POST', `${BASE}/hitung/${encodeURIComponent(code)}/hitung`, {
    query: { ...q },
  });
export const jobProgress = (code: string) =>
  api<JobProgress & { phase?: string; table?: string }>('GET', `${BASE}/hitung/${encodeURIComponent(code)}/progress`);
export const stopJob = (code: string) =>
  api<{ success: boolean; message: string }>('POST', `${BASE}/hitung/${encodeURIComponent(code)}/stop`);

export const JOB_CODES = ['tableprep', 'perhitunganslik'];
export const jobLabel = (c: string) => (c === 'tableprep' ? 'Persiapan tabel' : c === 'perhitunganslik' ? 'Perhitungan SLIK' : c);
