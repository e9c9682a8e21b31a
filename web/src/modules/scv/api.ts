import type { ColumnDescriptor, DistinctValue, GridSource, PageReply, Row } from '../../components/grid/types';
import { sortQuery } from '../../components/grid/types';
import type { CodeLists } from '../../components/grid/codes';
import { api as call, del, download, post } from '../../api/client';
import { periodJobs } from '../../api/jobs';
import { confirmField, statusHasilRoute } from '../../lib/finalOutput';
import type { ReportRow } from '../../api/types';
import { listReports as listRegistry, registryRoutes, reportsKey, type Reply } from '../../api/registry';

const BASE = '/api/scv';

export type { Reply } from '../../api/registry';

export const scvReportsKey = reportsKey('SCV');

export const listReports = () => listRegistry('SCV');

export { JENIS_SCV } from '../../lib/format';
export const PENGIRIMAN_SCV: Record<string, string> = {
  M: 'Periode Bulanan',
  S: 'Periode Semesteran',
  D: 'Sewaktu-waktu',
};

export interface CreateBody {
  tahun: string;
  bulan: string;
  jenis_pelaporan: string;
  periode_pengiriman: string;
  nomor_surat?: string;
  dibuat_oleh: string;
  duplikasi_data: 'ya' | 'tidak';
}

// The four computations in the order a run takes them; updateData makes the
// tables agree with each other and always ends a run.
export const UPDATE_DATA = 'updateData';
export const SCV_TASKS: { code: string; label: string }[] = [
  { code: 'DN', label: 'Data Nasabah (DN)' },
  { code: 'DK', label: 'Data Kewajiban Lain (DK)' },
  { code: 'DS', label: 'Data Simpanan dan Simpanan Gabungan (DS)' },
  { code: UPDATE_DATA, label: 'Update Data' },
];
// The server's job records name the codes in lower case ("dn").
export const taskLabel = (code: string) => SCV_TASKS.find((t) => t.code.toLowerCase() === code.toLowerCase())?.label ?? code;

// The codes of one run from the user's pick: in task order, updateData last and always.
export function runCodes(picked: string[]): string[] {
  return SCV_TASKS.map((t) => t.code).filter((c) => c === UPDATE_DATA || picked.includes(c));
}

export const { startJob, jobProgress, stopJob, endRun, fetchRuns } = periodJobs(BASE);

export const createReport = (b: CreateBody) => post<Reply>(`${BASE}/create-laporan`, b);
export const updateReport = (id: number, jenis_pelaporan: string, nomor_surat: string) =>
  post<Reply>(`${BASE}/update-laporan`, { id, jenis_pelaporan, nomor_surat });
export const { deleteReport, updateStatus } = registryRoutes(BASE);

export interface Segment {
  key: string;
  label: string;
  keys: string[];
}

// The four segments with the columns that identify a row.
export const SEGMENTS: Segment[] = [
  { key: 'nasabah', label: 'Nasabah (DN)', keys: ['cif'] },
  { key: 'simpanan', label: 'Simpanan (DSN)', keys: ['no_rekening'] },
  { key: 'kewajiban', label: 'Kewajiban Lain (DK)', keys: ['no_rekening'] },
  { key: 'simpananjoint', label: 'Simpanan Gabungan (DSJ)', keys: ['cif', 'no_rekening'] },
];

interface PageAnswer {
  success?: boolean;
  rows?: Row[];
  total?: number;
  columns?: ColumnDescriptor[] | null;
  error?: string;
  responseMessage?: string;
}

export const kodeReferensi = () => call<CodeLists>('GET', `${BASE}/kode-referensi`);

export async function segmentColumns(seg: string, prefixTable: string): Promise<ColumnDescriptor[] | null> {
  const r = await call<PageAnswer>('GET', `${BASE}/${seg}`, { query: { prefixTable, page: 0, limit: 1 } });
  return r.columns ?? null;
}

function pick(row: Row | undefined, keys: string[]): Row {
  const out: Row = {};
  for (const k of keys) if (row && row[k] !== undefined) out[k] = row[k];
  return out;
}

export function gridSource(seg: Segment, prefixTable: string): GridSource {
  return {
    key: ['scv', prefixTable, seg.key],
    // The grid counts pages from 1; these routes count from 0.
    sortable: true,
    fetchPage: async (page, limit, filters, sort) => {
      const r = await call<PageAnswer>('GET', `${BASE}/${seg.key}`, {
        query: { prefixTable, page: Math.max(0, page - 1), limit, ...filters, ...sortQuery(sort) },
      });
      if (r.success === false) throw new Error(r.error ?? r.responseMessage ?? 'Gagal memuat data');
      return { rows: r.rows ?? [], total: r.total ?? 0, columns: r.columns ?? null } satisfies PageReply;
    },
    distinct: async (column) => {
      const r = await call<{ success: boolean; values: DistinctValue[] | null; error?: string }>('GET', `${BASE}/${seg.key}/distinct`, {
        query: { prefixTable, column },
      });
      return r.values ?? [];
    },
    save: async (row, original) => {
      const { id: _id, ...rest } = row;
      const r = await post<Reply>(`${BASE}/${seg.key}`, { ...pick(original, seg.keys), ...rest, prefixTable });
      return r.responseMessage ?? '';
    },
    remove: async (_id, original) => {
      const r = await del<Reply>(`${BASE}/${seg.key}`, { prefixTable, body: pick(original, seg.keys) });
      return r.responseMessage ?? '';
    },
  };
}

// `confirm`: what a refusal for results that are not final named, when the clerk chose to go on.
export const downloadTextZip = (r: ReportRow, confirm?: string) =>
  download('POST', `${BASE}/generate-txt-folder`, {
    body: { prefixTable: r.prefix_table, periode: r.periode, versiLaporan: r.jenis_pelaporan ?? '0', ...confirmField(confirm) },
  }, `SCV_${r.periode}.zip`);
export const getStatusHasil = statusHasilRoute(BASE);
export const downloadWorkbook = (r: ReportRow, confirm?: string) =>
  download('POST', `${BASE}/generate-excel-folder`, { body: { prefixTable: r.prefix_table, periode: r.periode, ...confirmField(confirm) } },
    `SCV_${r.periode}.xlsx`);
export const downloadSegmentWorkbook = (seg: string, prefixTable: string, confirm?: string) =>
  download('GET', `${BASE}/${seg}/export`, { query: { prefixTable, ...confirmField(confirm) } }, `scv_${seg}.xlsx`);
export async function importWorkbook(file: File, prefixTable: string) {
  const form = new FormData();
  form.append('file', file);
  form.append('prefixTable', prefixTable);
  return call<Reply>('POST', `${BASE}/import-excel-folder`, { form });
}

export interface ScvSetting {
  KEYNAME: string;
  KEYVALUE: string | null;
  KETERANGAN: string | null;
}
export const listSettings = () =>
  call<{ responseCode: string; responseMessage: string; responseData: ScvSetting[] | null }>('GET', '/api/setting-parameter-scv/');
export const saveSetting = (s: { keyname: string; keyvalue: string; keterangan: string }, existing: boolean) =>
  existing
    ? call<Reply>('PUT', `/api/setting-parameter-scv/${encodeURIComponent(s.keyname)}`, { body: s })
    : post<Reply>('/api/setting-parameter-scv/', s);
export const deleteSetting = (key: string) => call<Reply>('DELETE', `/api/setting-parameter-scv/${encodeURIComponent(key)}`);
