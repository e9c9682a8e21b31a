// The monthly report's forms as the job routes and the grid routes name them.

// Job codes in the order the run offers them ("updateData" is the phase after the forms).
export const JOB_FORMS: { code: string; label: string }[] = [
  ['01', 'Form 01 Neraca'], ['011', 'Form 01.1'], ['02', 'Form 02 Laba Rugi'], ['03', 'Form 03'], ['04', 'Form 04'],
  ['05', 'Form 05 Penempatan'], ['06', 'Form 06 Kredit'], ['061', 'Form 06.1 Agunan'], ['07', 'Form 07 AYDA'],
  ['08', 'Form 08 Aset Tetap'], ['09', 'Form 09'], ['09_1', 'Form 09.1'], ['10', 'Form 10'], ['11', 'Form 11 Tabungan'],
  ['12', 'Form 12 Deposito'], ['13', 'Form 13 Pinjaman Antar Bank'], ['14', 'Form 14'], ['14_1', 'Form 14.1'],
  ['15', 'Form 15 Hapus Buku'], ['16', 'Form 16'], ['17', 'Form 17'], ['18', 'Form 18'], ['19', 'Form 19'],
  ['0007', 'Form 00.07'], ['0008', 'Form 00.08'], ['0015', 'Form 00.15'], ['0016', 'Form 00.16 Pihak Lawan'],
  ['0017', 'Form 00.17'], ['0018', 'Form 00.18'],
].map(([code, label]) => ({ code, label }));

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
].map(([key, table, label]) => ({ key, table, label: `Form ${label}` }));
