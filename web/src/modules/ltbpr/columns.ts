import { type CodeLists, optionsOf } from '../../components/grid/codes';
import type { ColumnDescriptor, Row } from '../../components/grid/types';

// What the clerk reads for each column of the annual report's forms.
const LABELS: Record<string, string> = {
  id: 'ID', flag_detail: 'Flag detail', kode_komponen: 'Kode komponen', keterangan: 'Keterangan',
  periode: 'Tanggal laporan', jenis: 'Jenis laporan', path: 'Berkas',
  no_akta_pendirian: 'No. akta pendirian', tgl_akta_pendirian: 'Tgl. akta pendirian',
  no_perubahan_anggaran_dasar: 'No. perubahan anggaran dasar', tgl_perubahan_anggaran: 'Tgl. perubahan anggaran dasar',
  no_pengesahan_intsansi: 'No. pengesahan instansi', tgl_pengesahan_instansi: 'Tgl. pengesahan instansi',
  tgl_mulai_beroperasi: 'Tgl. mulai beroperasi', bidang_usaha_sesuai_anggaran: 'Bidang usaha sesuai anggaran dasar',
  tempat_kedudukan: 'Tempat kedudukan', opini_akuntan_publik: 'Opini akuntan publik', nama_akuntan_publik: 'Nama akuntan publik',
  nama_komponen: 'Nama komponen', uraian: 'Uraian',
  kategori_kegiatan_usaha: 'Kategori kegiatan usaha', jenis_produk: 'Jenis produk', nama_produk: 'Nama produk',
  referensi_lembaga: 'Jenis lembaga', nama_lembaga: 'Nama lembaga', sandi_bank: 'Sandi bank', npwp: 'NPWP',
  jenis_kerja_sama: 'Jenis kerja sama', uraian_kerja_sama: 'Uraian kerja sama', tanggal_mulai: 'Tanggal mulai',
  kegiatan_pengembangan: 'Kegiatan pengembangan', tanggal_pelaksanaan: 'Tanggal pelaksanaan', pihak_pelaksana: 'Pihak pelaksana',
  kategori_peserta: 'Kategori peserta', jml_peserta: 'Jumlah peserta', uraian_kegiatan: 'Uraian kegiatan',
  alamat: 'Alamat', telepon: 'Telepon', penjelasan_umum: 'Penjelasan umum', peringkat: 'Peringkat komposit', penjelasan: 'Penjelasan',
  nik: 'NIK', tugas: 'Tugas', komite: 'Komite', program: 'Program kerja', realisasi: 'Realisasi', jumlah: 'Jumlah',
  nama: 'Nama', keahlian: 'Keahlian', komite_audit: 'Komite audit', komite_pemantau_risiko: 'Komite pemantau risiko',
  komite_remunerasi: 'Komite remunerasi dan nominasi', komite_manrisk: 'Komite manajemen risiko', komite_lainnya: 'Komite lainnya',
  pihak_independent: 'Pihak independen', nama_kelompok_usaha: 'Nama kelompok usaha', perc_kepemilikan: 'Kepemilikan',
  perc_kepemilikan_sebelum: 'Kepemilikan tahun sebelumnya', sandi_bank_lain: 'Sandi bank lain', nama_lambaga: 'Nama lembaga',
  hub_keuangan1: 'Hubungan keuangan 1', hub_keuangan2: 'Hubungan keuangan 2', hub_keuangan3: 'Hubungan keuangan 3',
  hub_keluarga1: 'Hubungan keluarga 1', hub_keluarga2: 'Hubungan keluarga 2', hub_keluarga3: 'Hubungan keluarga 3',
  deskripsi: 'Deskripsi', jml_direksi: 'Jumlah direksi', nom_direksi: 'Nominal direksi', jml_komisaris: 'Jumlah komisaris',
  nom_komisaris: 'Nominal komisaris', perbandingan: 'Perbandingan', tgl_rapat: 'Tanggal rapat', topik: 'Topik',
  kehadiran_offline: 'Kehadiran langsung', kehadiran_online: 'Kehadiran daring', perc_kehadiran: 'Tingkat kehadiran',
  jml_direksi_sebelum: 'Jumlah direksi tahun sebelumnya', jml_komisaris_sebelum: 'Jumlah komisaris tahun sebelumnya',
  jml_peg_tetap_sebelum: 'Pegawai tetap tahun sebelumnya', jml_peg_tetap: 'Pegawai tetap',
  jml_peg_tdk_tetap_sebelum: 'Pegawai tidak tetap tahun sebelumnya', jml_peg_tdk_tetap: 'Pegawai tidak tetap',
  jml_perdata: 'Perkara perdata', jml_pidana: 'Perkara pidana',
  nama_benturan: 'Nama pihak yang berbenturan', jabatan_benturan: 'Jabatan pihak yang berbenturan',
  nik_benturan: 'NIK pihak yang berbenturan', nama_keputusan: 'Nama pengambil keputusan',
  jabatan_keputusan: 'Jabatan pengambil keputusan', nik_keputusan: 'NIK pengambil keputusan',
  jenis_transaksi: 'Jenis transaksi', nilai_transaksi: 'Nilai transaksi', jenis_kegiatan: 'Jenis kegiatan',
  penjelasan_kegiatan: 'Penjelasan kegiatan', penerima_dana: 'Penerima dana',
};

// The code table that lists each coded column's codes.
const CODE_TABLE: Record<string, string> = {
  jenis_produk: 'ltbpr_ref_jenis_produk', kategori_kegiatan_usaha: 'ltbpr_ref_kategori_kegiatan_usaha',
  kategori_peserta: 'ltbpr_ref_kategori_peserta', pihak_pelaksana: 'ltbpr_ref_kategori_pihak_pelaksana',
  komite: 'ltbpr_ref_komite', komite_audit: 'ltbpr_ref_komite_jabatan', komite_pemantau_risiko: 'ltbpr_ref_komite_jabatan',
  komite_remunerasi: 'ltbpr_ref_komite_jabatan', komite_manrisk: 'ltbpr_ref_komite_jabatan', komite_lainnya: 'ltbpr_ref_komite_jabatan',
  referensi_lembaga: 'ltbpr_ref_lembaga', opini_akuntan_publik: 'ltbpr_ref_opini_akuntan',
  peringkat: 'ltbpr_ref_peringkat_komposit', jenis_kegiatan: 'ltbpr_ref_sosial_politik',
};

export type { CodeLists };

const isDate = (name: string) => name === 'periode' || /(^|_)(tgl|tanggal)(_|$)/.test(name);
const isPercent = (name: string) => name.startsWith('perc_') || name === 'perbandingan';
const isCount = (name: string) =>
  /^(jml|nom|kehadiran)_/.test(name) || name === 'jumlah' || name === 'nilai_transaksi';

function fallbackLabel(name: string) {
  const t = name.replace(/_/g, ' ');
  return t.charAt(0).toUpperCase() + t.slice(1);
}

// One form column as the grid and the add dialog show it: label, picker, format.
export function describeColumn(name: string, codes?: CodeLists): ColumnDescriptor {
  const options = optionsOf(codes, CODE_TABLE[name]);
  let type = 'string';
  let hint: string | undefined;
  if (isDate(name)) hint = 'Tanggal: TTTTBBHH, misalnya 20241231';
  else if (isPercent(name)) {
    type = 'decimal(6,2)';
    hint = 'Persen, dua desimal: 12,50';
  } else if (isCount(name)) {
    type = 'number';
    hint = 'Bilangan bulat';
  } else if (name === 'flag_detail') hint = 'D01 untuk baris rincian';
  return { name, key: name, type, label: LABELS[name] ?? fallbackLabel(name), options, hint };
}

// The flag a new row takes: the one the form's rows carry most, else the seeds' "D01".
export function flagOf(rows: Row[]): string {
  const count = new Map<string, number>();
  for (const r of rows) {
    const f = typeof r.flag_detail === 'string' ? r.flag_detail.trim() : '';
    if (f) count.set(f, (count.get(f) ?? 0) + 1);
  }
  let best = 'D01';
  let most = 0;
  for (const [f, n] of count) if (n > most) [best, most] = [f, n];
  return best;
}

// A row in the clerk's words: its description or name and its component code.
export function rowWords(row: Row): string {
  const text = (k: string) => (row[k] == null ? '' : String(row[k]).trim());
  const what = ['deskripsi', 'nama', 'nama_komponen', 'nama_produk', 'nama_lembaga', 'kegiatan_pengembangan', 'topik',
    'no_akta_pendirian', 'nik', 'penjelasan_kegiatan', 'uraian'].map(text).find((v) => v !== '');
  const code = text('kode_komponen');
  const short = what && what.length > 60 ? `${what.slice(0, 57)}…` : what;
  if (short && code) return `"${short}" (kode ${code})`;
  if (short) return `"${short}"`;
  if (code) return `kode ${code}`;
  return `nomor ${String(row.id ?? '')}`;
}
