import { type CodeLists, optionsOf } from '../../components/grid/codes';
import type { ColumnDescriptor } from '../../components/grid/types';

// What the clerk reads for each column of the four SCV tables.
const LABELS: Record<string, string> = {
  id: 'ID', detail: 'Detail', cif: 'CIF', nama: 'Nama', jenis_id: 'Jenis identitas', no_identitas: 'No. identitas',
  nama_ibu_kandung: 'Nama ibu kandung', tgl_lahir: 'Tanggal lahir', no_id_usaha: 'No. identitas usaha',
  nama_pemegang_kuasa: 'Nama pemegang kuasa', jenis_id_pemegang_kuasa: 'Jenis identitas pemegang kuasa',
  no_id_pemegang_kuasa: 'No. identitas pemegang kuasa', alamat: 'Alamat', kota_kab: 'Kota/kabupaten',
  kewarganegaraan: 'Kewarganegaraan', no_telp: 'No. telepon', flag_fraud: 'Tanda fraud',
  hub_dgn_bank: 'Hubungan dengan bank', hub_pihak_terkait: 'Hubungan pihak terkait', gol_nasabah: 'Golongan nasabah',
  klasifikasi_rekening: 'Klasifikasi rekening', jml_pemilik: 'Jumlah pemilik', jenis_simpanan: 'Jenis simpanan',
  no_rekening: 'No. rekening', status_dana: 'Status dana', tgl_mulai: 'Tanggal mulai',
  jenis_tingkat_bunga: 'Jenis tingkat bunga', tingkat_bunga: 'Tingkat bunga', cashback: 'Cashback',
  tingkat_bunga_lps: 'Tingkat bunga penjaminan LPS', kategori_bunga_simpanan: 'Kategori bunga simpanan',
  saldo: 'Saldo', nominal_blokir: 'Nominal blokir', alasan_blokir: 'Alasan blokir', bunga_accrual: 'Bunga akrual',
  tgl_accrual_terakhir: 'Tanggal akrual terakhir', tgl_jt: 'Tanggal jatuh tempo', jenis_kewajiban: 'Jenis kewajiban',
  kolek: 'Kolektibilitas', plafon: 'Plafon', baki_debet: 'Baki debet', tunggakan_pokok: 'Tunggakan pokok',
  tunggakan_bunga: 'Tunggakan bunga', jenis_agunan: 'Jenis agunan', kategori_usaha: 'Kategori usaha',
  persen_kepemilikan: 'Persentase kepemilikan',
};

// The reference table of the core database that lists each coded column's codes.
const CODE_TABLE: Record<string, string> = {
  jenis_id: 'scv_ref_jenis_identitas', jenis_id_pemegang_kuasa: 'scv_ref_jenis_identitas', kota_kab: 'scv_ref_kotakab',
  kewarganegaraan: 'scv_ref_kewarnageraan', flag_fraud: 'scv_ref_fraud', hub_dgn_bank: 'scv_ref_hub_dgn_bank',
  hub_pihak_terkait: 'scv_ref_hub_pihak_terkait', gol_nasabah: 'scv_ref_gol_nasabah',
  klasifikasi_rekening: 'scv_ref_klasifikasi_rekening', jenis_simpanan: 'scv_ref_jenis_simpanan',
  status_dana: 'scv_ref_status_dana', jenis_tingkat_bunga: 'scv_ref_jenis_tingkat_bunga',
  kategori_bunga_simpanan: 'scv_ref_kategori_tingkat_bunga', alasan_blokir: 'scv_ref_alasan_blokir',
  jenis_kewajiban: 'scv_ref_jenis_kewajiban', kolek: 'scv_ref_kolektibilitas', jenis_agunan: 'scv_ref_jenis_agunan',
  kategori_usaha: 'scv_ref_kategori_usaha',
};

const PERCENT = new Set(['tingkat_bunga', 'cashback', 'tingkat_bunga_lps', 'persen_kepemilikan']);

// A column as the route typed it, with the label, code list and format the clerk reads.
export function describeScvColumn(c: ColumnDescriptor, codes?: CodeLists): ColumnDescriptor {
  let hint: string | undefined;
  // The grid routes answer dates as the regulator's files write them.
  if (c.type === 'date') hint = 'Tanggal: TTTTBBHH, misalnya 20240131';
  else if (PERCENT.has(c.name)) hint = 'Persen, dua desimal: 4,25';
  else if (c.type === 'decimal') hint = 'Rupiah, tanpa desimal';
  return { ...c, label: LABELS[c.name] ?? c.label, options: optionsOf(codes, CODE_TABLE[c.name]), hint };
}
