import type { ColumnDescriptor, GridSource, PageReply, Row } from '../../components/grid/types';
import { pageOf } from '../../lib/clientPage';
import { api as call, del, download, post, upload } from '../../api/client';
import { confirmField } from '../../lib/finalOutput';
import { listReports as listRegistry, registryRoutes, reportsKey, type Reply } from '../../api/registry';
import { describeColumn, rowWords, type CodeLists } from './columns';

const BASE = '/api/ltbpr';

export type { Reply } from '../../api/registry';

export const ltbprReportsKey = reportsKey('LTBPR');

export const listReports = () => listRegistry('LTBPR');

export interface CreateBody {
  tahun: number;
  bulan: number;
  jenis_pelaporan: string;
  nomor_surat?: string;
  dibuat_oleh: string;
  duplikasi_data: 'ya' | 'tidak';
}

export const createReport = (b: CreateBody) => post<Reply>(`${BASE}/create-laporan`, { kode_laporan: 'LTBPR', ...b });
export const { deleteReport, updateStatus } = registryRoutes(BASE);

// The form routes answer a bare array of the whole table, an empty one for a form without rows.
export const readForm = (form: string, prefixTable: string) =>
  call<Row[]>('GET', `${BASE}/${form}`, { query: { prefixTable } }).then((r) => (Array.isArray(r) ? r : []));

// The template table of a form key ("forma0301" -> "ltbpr_A0301").
export const tableOf = (form: string) => `ltbpr_${form.replace(/^form/, '').toUpperCase()}`;

// The code lists of the coded columns, one per code table.
export const kodeReferensi = () => call<CodeLists>('GET', `${BASE}/kode-referensi`);

// The form table's columns in the table's order, also when it holds no row yet.
export async function tableColumns(form: string, prefixTable: string, codes?: CodeLists): Promise<ColumnDescriptor[]> {
  const r = await call<{ columns?: string[] }>('GET', `${BASE}/raw-select`, { query: { table: tableOf(form), prefixTable } });
  return (r.columns ?? []).map((k) => describeColumn(k, codes));
}

// What a saved row carries besides its cells: the report's date (31 December of
// its year) and type, as the regulator's files and the seeded rows have them.
export interface FormContext {
  periode: string;
  jenis: string;
  // "E0500 Remunerasi": the form as the clerk picked it.
  label: string;
  // The flag a new row takes (from the form's rows).
  flag: () => string;
}

export const reportDate = (periode: string) => (/^\d{4}/.test(periode) ? `${periode.slice(0, 4)}1231` : periode);

export function gridSource(form: string, prefixTable: string, columns: ColumnDescriptor[], ctx: FormContext): GridSource {
  const has = (k: string) => columns.some((c) => c.name === k);
  const stamp = (row: Row): Row => ({
    ...row,
    ...(has('periode') ? { periode: reportDate(ctx.periode) } : {}),
    ...(has('jenis') ? { jenis: ctx.jenis } : {}),
  });
  return {
    key: ['ltbpr', prefixTable, form],
    sortable: true,
    fetchPage: async (page, limit, filters, sort) => {
      const rows = await readForm(form, prefixTable);
      return { ...pageOf(rows, page, limit, filters, sort), columns } satisfies PageReply;
    },
    save: async (row) => {
      const r = await post<{ mode?: string }>(`${BASE}/${form}`, { ...stamp(row), prefixTable });
      return r.mode === 'update' ? 'Data berhasil diperbarui' : `Baris ditambahkan ke form ${ctx.label}`;
    },
    // The route's own message names the table; the clerk reads the row and the form.
    remove: async (id, current) => {
      await del<{ message?: string }>(`${BASE}/${form}`, { body: { id }, prefixTable });
      return `Baris ${current ? rowWords(current) : `nomor ${String(id)}`} dihapus dari form ${ctx.label}`;
    },
    describe: (row) => `${rowWords(row)} dari form ${ctx.label}`,
    newRow: () => (has('flag_detail') ? { flag_detail: ctx.flag() } : {}),
  };
}

// An attachment is a PDF sent to the shared upload route, then its path kept as a row of the form.
export async function attachPdf(file: File, form: string, prefixTable: string) {
  const fd = new FormData();
  fd.append('file', file);
  const up = await upload<{ success: boolean; path?: string; error?: string; message?: string }>('/api/upload-pdf', fd);
  if (!up.success || !up.path) throw new Error(up.error ?? up.message ?? 'Gagal mengunggah PDF');
  return post<{ mode?: string }>(`${BASE}/${form}`, { path: up.path, prefixTable });
}

export interface ReportLite {
  prefix_table: string | null;
  periode: string | null;
  jenis_pelaporan?: string | null;
  no_surat?: string | null;
}

// `confirm`: what a refusal for results that are not final named, when the clerk chose to go on.
export const downloadTextZip = (r: ReportLite, confirm?: string) =>
  download('POST', `${BASE}/generate-txt-folder`, {
    body: { prefixTable: r.prefix_table, periode: r.periode, jenisLaporan: r.jenis_pelaporan ?? '0', kodeSurat: r.no_surat ?? '',
      ...confirmField(confirm) },
  }, `LTBPR_${r.periode}.zip`);
export const downloadWorkbook = (r: ReportLite, confirm?: string) =>
  download('POST', `${BASE}/generate-excel-folder`, { body: { prefixTable: r.prefix_table, periode: r.periode, ...confirmField(confirm) } },
    `LTBPR_${r.periode}.xlsx`);
export async function importWorkbook(file: File, prefixTable: string) {
  const form = new FormData();
  form.append('file', file);
  form.append('prefixTable', prefixTable);
  return call<Reply>('POST', `${BASE}/import-excel-folder`, { form });
}
