// What each module's workbook import does to its tables, said once for its
// panel and its confirmation, so a clerk can tell beforehand what will change.
// Every import empties each table a sheet names and fills it with the sheet.
export interface WorkbookImport {
  // What the tables are called on the page ("form", "segmen").
  tables: string;
}

export const LAPBUL_IMPORT: WorkbookImport = { tables: 'form' };
export const SLIK_IMPORT: WorkbookImport = { tables: 'segmen' };
export const SCV_IMPORT: WorkbookImport = { tables: 'segmen' };
export const OBOX_IMPORT: WorkbookImport = { tables: 'form' };
export const LTBPR_IMPORT: WorkbookImport = OBOX_IMPORT;

// Every module: a header cell naming no column of the table passes its sheet over, its table left as it is.
const UNKNOWN_COLUMN = 'Sheet dengan kolom yang tidak ada di tabel dilewati, tabelnya tidak berubah.';

const ALL_OR_NOTHING = 'Impor berlaku seluruhnya atau tidak sama sekali: bila satu baris ditolak, tidak ada tabel yang berubah.';

// The panel's short description.
export function importSummary(w: WorkbookImport): string {
  const what = `Setiap sheet mengganti seluruh isi tabel ${w.tables} yang dinamai sheet tersebut pada laporan ini. ` +
    'Baris yang kuncinya muncul lebih dari sekali di sheet ditolak.';
  const amounts = 'Angka dibaca seperti tampil di grid: titik pemisah ribuan, koma desimal (contoh: 1.500.000,25).';
  return `${what} ${UNKNOWN_COLUMN} ${amounts} ${ALL_OR_NOTHING}`;
}

// The confirmation before the import runs.
export function importConfirm(w: WorkbookImport, module: string, file: string): string {
  const what = `Impor workbook mengosongkan setiap tabel ${w.tables} ${module} laporan ini yang ada di workbook lalu mengisinya dengan baris dari sheet. ` +
    'Tabel yang tidak ada di workbook, dan sheet tanpa baris data, tidak diubah.';
  return `${what} ${ALL_OR_NOTHING} Berkas: ${file}`;
}

export const IMPORT_BUTTON = 'Impor dan ganti';
