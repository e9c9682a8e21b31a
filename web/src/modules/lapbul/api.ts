import type { ColumnDescriptor, DistinctValue, GridSource, PageReply, Row } from '../../components/grid/types';
import { sortQuery } from '../../components/grid/types';
import { api as call, del, download, post } from '../../api/client';
import { confirmField, statusHasilRoute } from '../../lib/finalOutput';
import { periodJobs } from '../../api/jobs';
import { listReports as listRegistry, registryRoutes, reportsKey, type Reply } from '../../api/registry';

const BASE = '/api/lapbul';

export type { Reply } from '../../api/registry';

export const lapbulReportsKey = reportsKey('LAPBUL');

export const listReports = () => listRegistry('LAPBUL');

export interface CreateBody {
  tahun: number;
  bulan: number;
  jenis_pelaporan: string;
  nomor_surat?: string;
  dibuat_oleh: string;
  duplikasi_data: 'ya' | 'tidak';
}

export const createReport = (b: CreateBody) => post<Reply>(`${BASE}/create-laporan`, { kode_laporan: 'LAPBUL', ...b });
export const updateLetter = (id: number, nomor_surat: string) => post<Reply>(`${BASE}/update-laporan`, { id, nomor_surat });
export const { deleteReport, updateStatus } = registryRoutes(BASE);
export const duplicateReport = (source_id: number, target_jenis: string, nomor_surat: string, dibuat_oleh: string) =>
  post<Reply>(`${BASE}/duplicate-laporan`, { source_id, target_jenis, nomor_surat, dibuat_oleh });

export const { startJob, jobProgress, stopJob, endRun, fetchRuns } = periodJobs(BASE);

// Grid routes of one form of one report.

export function formColumns(form: string, prefixTable: string) {
  return call<{ success: boolean; columns: ColumnDescriptor[] | null; error?: string }>('GET', `${BASE}/${form}/columns`, {
    query: { prefixTable },
  });
}

export function gridSource(form: string, prefixTable: string): GridSource {
  return {
    key: ['lapbul', prefixTable, form],
    sortable: true,
    fetchPage: async (page, limit, filters, sort) => {
      const r = await call<{ success?: boolean; rows: Row[]; total: number; columns: ColumnDescriptor[] | null; error?: string }>(
        'GET', `${BASE}/${form}`, { query: { prefixTable, page, limit, withTotal: true, ...filters, ...sortQuery(sort) } });
      if (r.success === false) throw new Error(r.error ?? 'Gagal memuat data');
      return { rows: r.rows ?? [], total: r.total ?? 0, columns: r.columns } satisfies PageReply;
    },
    distinct: async (column) => {
      const r = await call<{ success: boolean; values: DistinctValue[] | null; error?: string }>('GET', `${BASE}/${form}/distinct`, {
        query: { prefixTable, column },
      });
      return r.values ?? [];
    },
    save: async (row) => {
      const r = await post<{ responseMessage: string }>(`${BASE}/${form}`, { ...row, prefixTable });
      return r.responseMessage;
    },
    remove: async (id) => {
      const r = await del<{ responseMessage: string }>(`${BASE}/${form}`, { id, prefixTable });
      return r.responseMessage;
    },
  };
}

export type Figures = Record<string, number | string | null>;
export const getResume = (prefixTable: string) => call<Figures>('GET', `${BASE}/resume`, { query: { prefixTable } });
export const getResumeCore = (tanggal: string) => call<Figures>('GET', `${BASE}/resume-core`, { query: { periode: tanggal } });

// One cause of a summary line's difference (report minus core) and its first accounts.
export interface ResumeSebab { kode: string; keterangan: string; rekening: number; nominal: number; contoh: string[] }
export interface ResumeBaris {
  key: string; label: string; laporan: number; core: number; selisih: number; sebab: ResumeSebab[]; sesuai: boolean;
}
// The words of every line, and the account lines read account by account.
export interface ResumeSelisih { label: Record<string, string>; baris: ResumeBaris[]; sesuai: boolean }
export const getResumeSelisih = (prefixTable: string, tanggal: string) =>
  call<ResumeSelisih>('GET', `${BASE}/resume-selisih`, { query: { prefixTable, periode: tanggal } });

export interface ValidasiItem {
  id: string;
  kategori: string;
  form_induk: string;
  form_rincian: string;
  nilai_induk: number;
  nilai_rincian: number;
  selisih: number;
  is_match: boolean;
  status: 'lolos' | 'selisih' | 'tidak ada data' | 'belum update data';
  keterangan: string;
  saran: string;
}
export interface Validasi {
  periode: string;
  total_aturan: number;
  total_lolos: number;
  total_selisih: number;
  total_tidak_ada_data: number;
  status_keseluruhan: string;
  items: ValidasiItem[];
}
export const getValidasi = (prefixTable: string) =>
  call<{ success: boolean; data: Validasi }>('GET', `${BASE}/validasi-silang`, { query: { prefixTable } }).then((r) => r.data);

export interface Komparasi {
  periode_ini: string;
  periode_lalu: string;
  ringkasan: { label: string; nilai_lalu: number; nilai_ini: number; delta: number; pct_change: number; is_percentage: boolean; status: string; warning: string }[];
  matriks_kredit: { kolektibilitas: string; nama_kol: string; saldo_lalu: number; saldo_ini: number; delta: number; pct_change: number }[];
  downgrade_alert: { no_rekening: string; nomor_cif: string; nama_debitur: string; kol_lalu: string; kol_ini: string; baki_debet_lalu: number; baki_debet_ini: number }[] | null;
  pos_fluktuatif: { sandi_pos: string; deskripsi: string; form: string; saldo_lalu: number; saldo_ini: number; delta: number; pct_change: number }[] | null;
}
export const getKomparasi = (ini: ReportRowLite, lalu: ReportRowLite) =>
  call<{ success: boolean; data: Komparasi }>('GET', `${BASE}/komparasi`, {
    query: { prefix_ini: ini.prefix_table, prefix_lalu: lalu.prefix_table, periode_ini: ini.periode, periode_lalu: lalu.periode },
  }).then((r) => r.data);
export interface ReportRowLite {
  prefix_table: string | null;
  periode: string | null;
  jenis_pelaporan?: string | null;
  no_surat?: string | null;
}

// `confirm`: what a refusal for results that are not final named, when the clerk chose to go on.
export const downloadTextZip = (r: ReportRowLite, confirm?: string) =>
  download('POST', `${BASE}/generate-txt-folder`, {
    body: { prefixTable: r.prefix_table, periode: r.periode, jenisLaporan: r.jenis_pelaporan ?? '0', kodeSurat: r.no_surat ?? '',
      ...confirmField(confirm) },
  }, `LAPBUL_${r.periode}.zip`);
export const downloadWorkbook = (r: ReportRowLite, confirm?: string) =>
  download('POST', `${BASE}/generate-excel-folder`, {
    body: { prefixTable: r.prefix_table, periode: r.periode, ...confirmField(confirm) },
  }, `Laporan_${r.periode}.xlsx`);
export const getStatusHasil = statusHasilRoute(BASE);
export const downloadFormWorkbook = (form: string, prefixTable: string, confirm?: string) =>
  download('GET', `${BASE}/${form}/export`, { query: { prefixTable, ...confirmField(confirm) } }, `${form}.xlsx`);
// A form the import fills: its table, the rows the sheet holds and, in a
// preview, the rows the form holds now.
export interface ImportedForm {
  sheet: string;
  table: string;
  form: string;
  rows: number;
  rowsBefore?: number;
}
export interface ImportReply extends Reply {
  tables?: ImportedForm[];
  rows?: number;
  skipped?: { sheet: string; reason: string }[];
}
// `preview`: what the import would replace, read and checked, nothing written.
export async function importWorkbook(file: File, prefixTable: string, preview = false) {
  const form = new FormData();
  form.append('file', file);
  form.append('prefixTable', prefixTable);
  if (preview) form.append('preview', '1');
  return call<ImportReply>('POST', `${BASE}/import-excel-folder`, { form });
}
