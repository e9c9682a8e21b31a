import type { ColumnDescriptor, DistinctValue, GridSource, PageReply, Row } from '../../components/grid/types';
import { sortQuery } from '../../components/grid/types';
import { api, del, download, post } from '../../api/client';
import { confirmField, statusHasilRoute } from '../../lib/finalOutput';
import { jobRoutes } from '../../api/jobs';
import type { Right } from '../../shell/useRights';
import { listReports as listRegistry, registryRoutes, reportsKey as registryKey, type Reply } from '../../api/registry';

const BASE = '/api/slik';

export type Kode = 'SLIK' | 'SLIK_LUNAS';

// The right that computes, imports and loads a report of the kind: the monthly
// reports are "Proses Laporan"'s, the paid-off ones "Pelaporan Lunas"'.
export const kindRight = (kode: string): Right => (kode === 'SLIK_LUNAS' ? 'slik.lunas' : 'slik.proses');

export type { Reply } from '../../api/registry';

export const reportsKey = (kode: Kode) => registryKey(kode);
export const listReports = (kode: Kode) => listRegistry(kode);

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

export const { deleteReport, updateStatus } = registryRoutes(BASE);

export interface JobQuery {
  periode: string;
  prefixTable: string;
  hitungDebius?: string;
  tglLunasMulai?: string;
  tglLunasSelesai?: string;
}

const jobs = jobRoutes(BASE);
export const startJob = (code: string, q: JobQuery, next?: string[], proses?: string) =>
  jobs.start(code, { ...q }, next, proses);
export const jobProgress = jobs.progress;
export const stopJob = jobs.stop;
export const endRun = jobs.end;
export const fetchRuns = jobs.runs;

// The four jobs in the order they must run: the default-data job changes the
// core-banking records the computation reads, the update corrects what it wrote.
export const DEFAULT_JOB = 'updatedefault';
export const JOB_CODES = ['tableprep', DEFAULT_JOB, 'perhitunganslik', 'updatedata'];
const JOB_LABELS: Record<string, string> = {
  tableprep: 'Persiapan tabel',
  [DEFAULT_JOB]: 'Normalisasi data default',
  perhitunganslik: 'Perhitungan SLIK',
  updatedata: 'Pembaruan data hasil perhitungan',
};
export const jobLabel = (c: string) => JOB_LABELS[c] ?? c;

// The jobs one run starts. The default-data job writes the bank's own records:
// only an administrator runs it, and only after confirming it.
export function runCodes(admin: boolean, withDefault: boolean): string[] {
  return JOB_CODES.filter((c) => c !== DEFAULT_JOB || (admin && withDefault));
}

// Segment grids: one set of routes per segment key; rows are keyed by the
// segment's own key columns, not by id.
export interface Segment {
  key: string;
  label: string;
  pks: string[];
}

export const SEGMENTS: Segment[] = [
  { key: 'd01', label: 'D01 - Debitur Perorangan', pks: ['cif'] },
  { key: 'd02', label: 'D02 - Debitur Badan Usaha', pks: ['cif'] },
  { key: 'f01', label: 'F01 - Kredit/Pembiayaan', pks: ['no_rekening'] },
  { key: 'f02', label: 'F02 - Joint Account', pks: ['no_rekening', 'sequence_joint_account'] },
  { key: 'f06', label: 'F06 - Fasilitas Lainnya', pks: ['no_rekening'] },
  { key: 'a01', label: 'A01 - Agunan', pks: ['kode_register_agunan', 'no_rekening'] },
  { key: 'p01', label: 'P01 - Penjamin', pks: ['no_identitas_penjamin', 'no_rekening'] },
  { key: 'k01', label: 'K01 - Laporan Keuangan Debitur', pks: ['cif'] },
  { key: 'm01', label: 'M01 - Pengurus/Pemilik', pks: ['no_identitas', 'cif'] },
];
export const KEUANGAN: Segment = { key: 'slik-keuangan', label: 'Data Keuangan Debitur', pks: ['nasabah_id'] };
export const PEMILIK: Segment = { key: 'slik-pemilik', label: 'Data Manajemen Debitur', pks: ['id'] };

interface SegmentPage {
  success?: boolean;
  rows: Row[] | null;
  total?: number;
  columns: ColumnDescriptor[] | null;
  error?: string;
}

// An empty prefix reads the core-banking table of the segment.
export async function segmentColumns(seg: Segment, prefixTable: string): Promise<ColumnDescriptor[]> {
  const r = await api<SegmentPage>('GET', `${BASE}/${seg.key}`, { query: { prefixTable, page: 0, limit: 1 } });
  if (r.success === false) throw new Error(r.error ?? 'Gagal memuat kolom');
  return r.columns ?? [];
}

function keyed(seg: Segment, current: Row | undefined, row: Row): Row {
  const out: Row = {};
  for (const k of seg.pks) out[k] = current?.[k] ?? row[k];
  return out;
}

export function segmentSource(seg: Segment, prefixTable: string): GridSource {
  const path = `${BASE}/${seg.key}`;
  return {
    key: ['slik', prefixTable, seg.key],
    // The grid counts pages from 1, these routes from 0.
    sortable: true,
    fetchPage: async (page, limit, filters, sort) => {
      const r = await api<SegmentPage>('GET', path, { query: { prefixTable, page: page - 1, limit, ...filters, ...sortQuery(sort) } });
      if (r.success === false) throw new Error(r.error ?? 'Gagal memuat data');
      return { rows: r.rows ?? [], total: r.total ?? 0, columns: r.columns } satisfies PageReply;
    },
    distinct: async (column) => {
      const r = await api<{ success: boolean; values: DistinctValue[] | null; error?: string }>('GET', `${path}/distinct`, {
        query: { prefixTable, column },
      });
      return r.values ?? [];
    },
    save: async (row, current) => {
      const body: Row = { ...row, ...keyed(seg, current, row), prefixTable };
      if (!current) delete body.id;
      else if (!seg.pks.includes('id')) delete body.id;
      await post<{ success: boolean; mode: string }>(path, body);
      return 'Data berhasil disimpan';
    },
    remove: async (_id, current) => {
      const r = await del<{ success: boolean; message: string }>(path, { ...keyed(seg, current, {}), prefixTable });
      return r.message ?? 'Data berhasil dihapus';
    },
  };
}

// `confirm`: what a refusal for results that are not final named, when the clerk chose to go on.
export const exportSegment = (seg: Segment, prefixTable: string, filters: Record<string, string> = {}, confirm?: string) =>
  download('GET', `${BASE}/${seg.key}/export`, { query: { prefixTable, ...filters, ...confirmField(confirm) } }, `${seg.key}.xlsx`);

// `onEmpty` hears of segment files left without a record while their table has
// rows ("F01:147"): every send flag of the segment is off.
export const downloadTextZip = (r: { periode: string | null; prefix_table: string | null }, onEmpty?: (segments: string[]) => void,
  confirm?: string) =>
  download('POST', `${BASE}/generate-txt-folder`, {
    body: { periode: r.periode, prefixTable: r.prefix_table, ...confirmField(confirm) },
    onHeaders: (h) => {
      const empty = h.get('X-Segmen-Kosong');
      if (empty) onEmpty?.(empty.split(','));
    },
  }, `SLIK_${r.periode}.zip`);
export const getStatusHasil = statusHasilRoute(BASE);
export const downloadWorkbook = (r: { periode: string | null; prefix_table: string | null }, confirm?: string) =>
  download('POST', `${BASE}/generate-excel-folder`, { body: { periode: r.periode, prefixTable: r.prefix_table, ...confirmField(confirm) } },
    `slik_${r.periode}.xlsx`);

export async function importWorkbook(file: File, prefixTable: string) {
  const form = new FormData();
  form.append('file', file);
  form.append('prefixTable', prefixTable);
  return api<Reply & { tables?: number; rows?: number }>('POST', `${BASE}/import-excel-folder`, { form });
}

export interface EtlerrRecord {
  rowNum: number | null;
  fields: Record<string, string>;
  errors: { code: string; message: string }[];
  matched: boolean;
}
export interface EtlerrReply extends Reply {
  segment?: string;
  table?: string;
  totalErrorRecords?: number;
  totalMatched?: number;
  totalNotFound?: number;
  records?: EtlerrRecord[];
  // What the upload clears (the segment's rows, flagged before, left unflagged).
  totalRows?: number;
  flaggedBefore?: number;
  willClear?: number;
  periodeBerkas?: string;
  periodeLaporan?: string;
  // The file's bank code (its name or header line) and the report's.
  bankBerkas?: string;
  bankLaporan?: string;
  dryRun?: boolean;
  // How many of the records the reply lists (the first ones of the file).
  recordsListed?: number;
}
// `preview`: nothing is kept; the reply says what the upload would clear.
// `periode`, `bank`: the file's own month and bank code, confirmed, when they are not the report's.
export async function uploadEtlerr(file: File, prefixTable: string, preview = false, periode = '', bank = '') {
  const form = new FormData();
  form.append('file', file);
  form.append('prefixTable', prefixTable);
  if (periode) form.append('konfirmasiPeriode', periode);
  if (bank) form.append('konfirmasiBank', bank);
  return api<EtlerrReply>('POST', `${BASE}/${preview ? 'upload-etlerr-preview' : 'upload-etlerr'}`, { form });
}

export interface Resume {
  baki_debet: number | string;
  jumlah_aktif: number;
  nominal_lunas: number | string;
  jumlah_lunas: number;
  nominal_debius: number | string;
  jumlah_debius: number;
}
// Both sums narrow to one office by its branch code; empty: all offices.
export const getResume = (prefixTable: string, kodeKantor = '') =>
  api<Reply & { Response?: Resume }>('GET', `${BASE}/resume`, { query: { prefixTable, kodeKantor } }).then((r) => r.Response ?? null);
export const getResumeCore = (periode: string, kodeKantor = '') =>
  api<{ kredit?: number | string; error?: string }>('GET', `${BASE}/resume-core`, { query: { periode, kodeKantor } });

// The difference of the two, account by account, by cause; `sesuai` when every rupiah is explained.
export interface SelisihSebab { kode: string; keterangan: string; rekening: number; nominal: number | string; contoh: string[] }
export interface SelisihRincian {
  laporan: number | string; core: number | string; selisih: number | string; sesuai: boolean; sebab: SelisihSebab[];
}
export const getResumeSelisih = (periode: string, prefixTable: string, kodeKantor = '') =>
  api<SelisihRincian>('GET', `${BASE}/resume-selisih`, { query: { periode, prefixTable, kodeKantor } });

// The report's active outstanding against the core banking's: the difference
// (report minus core) and whether the two match (below 1 apart).
export function compareResume(report: unknown, core: unknown): { diff: number; match: boolean } | null {
  const a = Number(report);
  const b = Number(core);
  if (!Number.isFinite(a) || !Number.isFinite(b)) return null;
  const diff = Math.round((a - b) * 100) / 100;
  return { diff, match: Math.abs(a - b) < 1 };
}

export const setStatusKirimAll = (prefixTable: string, statusKirim: number) =>
  post<Reply>(`${BASE}/update-status-kirim-all`, { prefixTable, statusKirim });
export const setStatusKirimTable = (prefixTable: string, table: string, statusKirim: number) =>
  post<Reply>(`${BASE}/update-status-kirim-table`, { prefixTable, table, statusKirim });

export type HistoryField = 'no_rekening' | 'cif' | 'nik';
export async function searchHistory(segmen: string, field: HistoryField, value: string) {
  const r = await api<{ success?: boolean; rows?: Row[]; total?: number; tables_checked?: number; message?: string; error?: string }>(
    'GET', `${BASE}/history`, { query: { segmen, [field]: value } });
  if (r.error) throw new Error(r.error);
  return r;
}

export type RegisterKind = 'debius' | 'hapus-tagih';
export interface RegisterRow {
  no_rekening: string;
  nama_nasabah: string;
  jml_pinjaman: number;
  tgl_realisasi: string;
  is_registered: number;
}
export const listRegister = (k: RegisterKind) =>
  api<{ responseCode: string; data: RegisterRow[] }>('GET', `${BASE}/${k}-registered`).then((r) => r.data ?? []);
export async function saveRegister(k: RegisterKind, registered: string[], unregistered: string[]) {
  const r = await api<{ responseCode: string; message?: string; error?: string }>('POST', `${BASE}/${k}-registered`, {
    body: { registered, unregistered },
  });
  if (r.responseCode !== '00') throw new Error(r.error ?? 'Gagal menyimpan');
  return r.message ?? '';
}
