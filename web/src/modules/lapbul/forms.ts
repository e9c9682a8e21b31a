// The monthly report's forms as the job routes and the grid routes name them.

// Each form's name beside its number, as the pickers show them.
export const FORM_NAMES: Record<string, string> = {
  '00': 'Data Umum BPR', '00.1': 'Pemegang Saham', '00.2': 'Direksi dan Dewan Komisaris', '00.3': 'Pejabat Eksekutif',
  '00.4': 'Data Kantor', '00.5': 'Pihak Terkait', '00.6': 'Modal', '00.7': 'Pinjaman yang Diterima',
  '00.8': 'Rasio Keuangan', '00.9': 'Perubahan Pengurus', '00.10': 'Perubahan Pejabat Eksekutif', '00.11': 'Kantor Kas',
  '00.12': 'Perubahan Kantor', '00.13': 'Lampiran', '00.15': 'Pinjaman Subordinasi', '00.16': 'Pihak Lawan',
  '00.17': 'Laporan Perubahan Ekuitas', '00.18': 'Laporan Arus Kas', '00.19': 'Lampiran', '00.20': 'Lampiran',
  '00.21': 'Lampiran', '01': 'Laporan Posisi Keuangan', '01.1': 'Rekening Administratif', '02': 'Laporan Laba Rugi',
  '03': 'Kas Valas', '04': 'Surat Berharga', '05': 'Penempatan pada Bank Lain', '06': 'Kredit yang Diberikan',
  '06.1': 'Agunan', '06.2': 'Kredit Sindikasi', '07': 'Agunan yang Diambil Alih', '08': 'Aset Tetap dan Inventaris',
  '09': 'Rincian Aset Lainnya', '09.1': 'Rincian Aset Lainnya - Lain-lain', '10': 'Rincian Liabilitas Segera',
  '11': 'Tabungan', '12': 'Deposito', '13': 'Simpanan dari Bank Lain', '14': 'Rincian Liabilitas Lainnya',
  '14.1': 'Liabilitas Lainnya - Lain-lain', '15': 'Kredit Hapus Buku', '16': 'Penyertaan Modal',
  '17': 'Properti Terbengkalai', '18': 'Aset Keuangan Lainnya', '19': 'Perbedaan Kualitas Aset Produktif',
};
// Forms 00.1 to 00.9 are written with two digits ("Form 00.07"), as the server's messages and the regulator name them.
const formNumberText = (number: string) => number.replace(/^00\.(\d)$/, '00.0$1');
const named = (number: string) => `Form ${formNumberText(number)}${FORM_NAMES[number] ? ` ${FORM_NAMES[number]}` : ''}`;

// Job codes in the order the run offers them ("updateData" is the phase after the forms).
export const JOB_FORMS: { code: string; label: string }[] = [
  ['01', '01'], ['011', '01.1'], ['02', '02'], ['03', '03'], ['04', '04'], ['05', '05'], ['06', '06'], ['061', '06.1'],
  ['07', '07'], ['08', '08'], ['09', '09'], ['09_1', '09.1'], ['10', '10'], ['11', '11'], ['12', '12'], ['13', '13'],
  ['14', '14'], ['14_1', '14.1'], ['15', '15'], ['16', '16'], ['17', '17'], ['18', '18'], ['19', '19'], ['0007', '00.07'],
  ['0008', '00.08'], ['0015', '00.15'], ['0016', '00.16'], ['0017', '00.17'], ['0018', '00.18'],
].map(([code, number]) => ({ code, label: named(number.replace(/^00\.0/, '00.')) }));

export const UPDATE_DATA_CODE = 'updateData';

// Grid form keys and their template tables, in registry order.
export const GRID_FORMS: { key: string; table: string; label: string }[] = [
  ['form00', 'lbi_2018_00', '00'], ['form001', 'lbi_2018_00_1', '00.1'], ['form002', 'lbi_2018_00_2', '00.2'],
  ['form003', 'lbi_2018_00_3', '00.3'], ['form004', 'lbi_2018_00_4', '00.4'], ['form005', 'lbi_2018_00_5', '00.5'],
  ['form006', 'lbi_2018_00_6', '00.6'], ['form007', 'lbi_2018_00_7', '00.7'], ['form008', 'lbi_2018_00_8', '00.8'],
  ['form009', 'lbi_2018_00_9', '00.9'], ['form0010', 'lbi_2018_00_10', '00.10'], ['form0011', 'lbi_2018_00_11', '00.11'],
  ['form0012', 'lbi_2018_00_12', '00.12'], ['form0013', 'lbi_2018_00_13', '00.13'],
  ['form0015', 'lbi_2018_00_15', '00.15'], ['form0016', 'lbi_2018_00_16', '00.16'], ['form0017', 'lbi_2018_00_17', '00.17'],
  ['form0018', 'lbi_2018_00_18', '00.18'], ['form0019', 'lbi_2018_00_19', '00.19'], ['form0020', 'lbi_2018_00_20', '00.20'],
  ['form0021', 'lbi_2018_00_21', '00.21'], ['form0100', 'lbi_2018_01', '01'], ['form0101', 'lbi_2018_01_1', '01.1'],
  ['form0200', 'lbi_2018_02', '02'], ['form0300', 'lbi_2018_03', '03'], ['form0400', 'lbi_2018_04', '04'],
  ['form0500', 'lbi_2018_05', '05'], ['form0600', 'lbi_2018_06', '06'], ['form0601', 'lbi_2018_06_1', '06.1'],
  ['form0602', 'lbi_2018_06_2', '06.2'], ['form0700', 'lbi_2018_07', '07'], ['form0800', 'lbi_2018_08', '08'],
  ['form0900', 'lbi_2018_09', '09'], ['form0901', 'lbi_2018_09_1', '09.1'], ['form1000', 'lbi_2018_10', '10'],
  ['form1100', 'lbi_2018_11', '11'], ['form1200', 'lbi_2018_12', '12'], ['form1300', 'lbi_2018_13', '13'],
  ['form1400', 'lbi_2018_14', '14'], ['form1401', 'lbi_2018_14_1', '14.1'], ['form1500', 'lbi_2018_15', '15'],
  ['form1600', 'lbi_2018_16', '16'], ['form1700', 'lbi_2018_17', '17'], ['form1800', 'lbi_2018_18', '18'],
  ['form1900', 'lbi_2018_19', '19'],
].map(([key, table, label]) => ({ key, table, label: named(label) }));

// A failed form skips only the forms that read its result: Form 06.1 reads the
// report's Form 06, and the update-data phase reads every form.
export const dependsOn = (code: string, failed: string) => code === UPDATE_DATA_CODE || (code === '061' && failed === '06');
