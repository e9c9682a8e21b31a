import { api, getData, post } from '../../api/client';
import type { JobProgress, ReportRow } from '../../api/types';

const BASE = '/api/lapbul';

export interface Reply {
  responseCode?: string;
  responseMessage?: string;
  success?: boolean;
  message?: string;
}

export const lapbulReportsKey = ['reports', 'LAPBUL'];

export function listReports(): Promise<ReportRow[]> {
  return getData<ReportRow[]>('/api/reports', { kode: 'LAPBUL' }).then((r) => r ?? []);
}

export interface CreateBody {
  tahun: number;
  bulan: number;
  jenis_pelaporan: string;
  nomor_surat?: string;
  dibuat_oleh: string;
  duplikasi_data: 'ya' | 'tidak';
}

export const createReport = (b: CreateBody) => post<Reply>(`${BASE}/create-laporan`, { kode_laporan: 'LAPBUL', ...b });
export const deleteReport = (id: number) => post<Reply>(`${BASE}/delete-laporan`, { id });
export const updateLetter = (id: number, nomor_surat: string) => post<Reply>(`${BASE}/update-laporan`, { id, nomor_surat });
export const updateStatus = (id: number, status_lapor: string) =>
  post<Reply>(`${BASE}/update-status-laporan`, { id, status_lapor });
export const duplicateReport = (source_id: number, target_jenis: string, nomor_surat: string, dibuat_oleh: string) =>
  post<Reply>(`${BASE}/duplicate-laporan`, { source_id, target_jenis, nomor_surat, dibuat_oleh });

export const startJob = (code: string, periode: string, prefixTable: string) =>
  api<{ success: boolean; message: string }>('POST', `${BASE}/hitung/${encodeURIComponent(code)}/hitung`, {
    query: { periode, prefixTable },
  });
export const jobProgress = (code: string) =>
  api<JobProgress>('GET', `${BASE}/hitung/${encodeURIComponent(code)}/progress`);
export const stopJob = (code: string) =>
  api<{ success: boolean; message: string }>('POST', `${BASE}/hitung/${encodeURIComponent(code)}/stop`);
