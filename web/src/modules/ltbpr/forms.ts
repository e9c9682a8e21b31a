// The annual report's forms: route name, code; attachment forms hold uploaded PDFs.
const CODES = ['A0301', 'A0304', 'A0305', 'A0400', 'A0502', 'A0503', 'A0504', 'A0506', 'A05072', 'C0100', 'D0000', 'E0100',
  'E0201', 'E0202', 'E0203', 'E0204', 'E0302', 'E0303', 'E0401', 'E0402', 'E0500', 'E0600', 'E0701', 'E0702', 'E0800',
  'E0900', 'E1000', 'E1100', 'F0000'];
const ATTACHMENT = new Set(['A0305', 'A0400', 'A0503', 'A0504', 'C0100', 'D0000', 'F0000']);

// What each data form holds, beside its code.
const NAMES: Record<string, string> = {
  A0301: 'Akta dan Izin Usaha', A0304: 'Uraian', A0502: 'Produk dan Layanan', A0506: 'Kerja Sama dengan Lembaga Lain',
  A05072: 'Pengembangan SDM', E0100: 'Penjelasan Umum Tata Kelola', E0201: 'Tugas Direksi', E0202: 'Tugas Dewan Komisaris',
  E0203: 'Komite', E0204: 'Anggota Komite', E0302: 'Kepemilikan Saham', E0303: 'Kepemilikan pada Bank Lain',
  E0401: 'Hubungan Keuangan', E0402: 'Hubungan Keluarga', E0500: 'Remunerasi', E0600: 'Rasio Gaji',
  E0701: 'Rapat', E0702: 'Kehadiran Rapat', E0800: 'Jumlah Pengurus dan Pegawai', E0900: 'Perkara Hukum',
  E1000: 'Benturan Kepentingan', E1100: 'Kegiatan Sosial',
};

export const LTBPR_FORMS = CODES.map((code) => ({
  form: `form${code.toLowerCase()}`,
  code,
  label: `${code}${NAMES[code] ? ` ${NAMES[code]}` : ''}${ATTACHMENT.has(code) ? ' (lampiran PDF)' : ''}`,
  attachment: ATTACHMENT.has(code),
}));
