import type { ColumnDescriptor, GridSource, PageReply, Row } from '../../components/grid/types';
import { pageOf } from '../../lib/clientPage';
import { api as call, del, download, post, upload } from '../../api/client';
import { confirmField, statusHasilRoute } from '../../lib/finalOutput';
import { periodJobs } from '../../api/jobs';
import { listReports as listRegistry, registryRoutes, reportsKey, type Reply } from '../../api/registry';

const BASE = '/api/obox';

export type { Reply } from '../../api/registry';

export const oboxReportsKey = reportsKey('OBOX');

export const listReports = () => listRegistry('OBOX');

export interface CreateBody {
  tahun: number;
  bulan: number;
  tanggal: number;
  jenis_pelaporan: string;
  nomor_surat?: string;
  dibuat_oleh: string;
}

export const createReport = (b: CreateBody) => post<Reply>(`${BASE}/create-laporan`, { kode_laporan: 'OBOX', ...b });
export const { deleteReport, updateStatus } = registryRoutes(BASE);

export const { startJob, jobProgress, stopJob, endRun, fetchRuns } = periodJobs(BASE);
// An entry of the server's form registry; `reads` names the forms whose results it reads.
export interface FormEntry {
  code: string;
  layout: string;
  label: string;
  table: string;
  admin_only: boolean;
  reads: string[];
}
export const fetchForms = () => call<FormEntry[]>('GET', `${BASE}/hitung/forms`);

interface FormReply {
  success?: boolean;
  rows?: Row[] | null;
  count?: number;
  columns?: ColumnDescriptor[] | null;
  message?: string;
  error?: string;
}

// The form routes answer the whole table; the grid's pages and filters are cut here.
export function readForm(form: string, prefixTable: string) {
  return call<FormReply>('GET', `${BASE}/${form}`, { query: { prefixTable, withMeta: true } }).then((r) => {
    if (r.success === false) throw new Error(r.error ?? r.message ?? 'Gagal memuat data');
    return r;
  });
}

export function gridSource(form: string, prefixTable: string, columns: ColumnDescriptor[]): GridSource {
  return {
    key: ['obox', prefixTable, form],
    sortable: true,
    fetchPage: async (page, limit, filters, sort) => {
      const r = await readForm(form, prefixTable);
      return { ...pageOf(r.rows ?? [], page, limit, filters, sort), columns } satisfies PageReply;
    },
    save: async (row) => {
      const r = await post<{ success: boolean; mode?: string }>(`${BASE}/${form}`, { ...row, prefixTable });
      return r.mode === 'update' ? 'Data berhasil diperbarui' : 'Data berhasil ditambahkan';
    },
    remove: async (id) => {
      await del<{ success: boolean }>(`${BASE}/${form}`, { id, prefixTable });
      return 'Data berhasil dihapus';
    },
  };
}

export interface ReportLite {
  prefix_table: string | null;
  periode: string | null;
  jenis_pelaporan?: string | null;
}

// `confirm`: what a refusal for results that are not final named, when the clerk chose to go on.
export const downloadTextBundle = (r: ReportLite, confirm?: string) =>
  download('POST', `${BASE}/generate-txt-folder`, {
    body: { prefixTable: r.prefix_table, periode: r.periode, jenisLaporan: r.jenis_pelaporan ?? '0',
      ...confirmField(confirm) },
  }, `OBOX_${r.periode}.zip`);
export const downloadWorkbook = (r: ReportLite, confirm?: string) =>
  download('POST', `${BASE}/generate-excel-folder`, {
    body: { prefixTable: r.prefix_table, periode: r.periode, ...confirmField(confirm) },
  }, `OBOX_${r.periode}.xlsx`);
export const getStatusHasil = statusHasilRoute(BASE);
export async function importWorkbook(file: File, prefixTable: string) {
  const form = new FormData();
  form.append('file', file);
  form.append('prefixTable', prefixTable);
  return call<Reply>('POST', `${BASE}/import-excel-folder`, { form });
}

// Attachments of the unstructured form.
export interface Attachment {
  id: number;
  nama_lampiran: string;
  filename: string;
  path: string;
}
export const listAttachments = (prefixTable: string, no_referensi: string, form: string) =>
  call<Attachment[]>('GET', `${BASE}/uns/list`, { query: { prefixTable, no_referensi, form } }).then((r) => r ?? []);
export function uploadAttachment(file: File, prefixTable: string, form: string, no_referensi: string, nama_lampiran: string) {
  const fd = new FormData();
  fd.append('file', file);
  fd.append('nama_lampiran', nama_lampiran);
  fd.append('prefixTable', prefixTable);
  fd.append('form', form);
  fd.append('no_referensi', no_referensi);
  return upload<{ success: boolean; filename?: string; error?: string }>(`${BASE}/uns/upload`, fd);
}
export const deleteAttachment = (prefixTable: string, no_referensi: string, form: string, filename: string) =>
  post<{ success: boolean; error?: string }>(`${BASE}/uns/delete`, { prefixTable, no_referensi, form, filename });

export interface MappingRow {
  id: number;
  form: string;
  sandi_pos: string;
  deskripsi: string;
  kode_perk: string;
}
export const getMapping = () => call<Record<string, MappingRow[]>>('GET', `${BASE}/mapping`);
export const saveMapping = (tab: string, rows: MappingRow[]) =>
  post<{ success: boolean; message: string }>(`${BASE}/mapping`, { tab, rows });
