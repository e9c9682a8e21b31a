// What each module's workbook import does to its tables, said once for its
// panel and its confirmation, so a clerk can tell beforehand what will change.
export interface WorkbookImport {
  // LAPBUL adds the sheet's rows to what the table holds; the others empty the
  // table and fill it with the sheet.
  adds: boolean;
  // A header cell naming no column of the table: the whole import is refused
  // (SLIK), refused once a row holds a value under it (LAPBUL), or the sheet is
  // passed over and its table left as it is.
  unknownColumn: 'refuses' | 'refusesFilled' | 'skipsSheet';
  // What the tables are called on the page ("form", "segmen").
  tables: string;
}

export const LAPBUL_IMPORT: WorkbookImport = { adds: true, unknownColumn: 'refusesFilled', tables: 'form' };
export const SLIK_IMPORT: WorkbookImport = { adds: false, unknownColumn: 'refuses', tables: 'segmen' };
export const SCV_IMPORT: WorkbookImport = { adds: false, unknownColumn: 'skipsSheet', tables: 'segmen' };
export const OBOX_IMPORT: WorkbookImport = { adds: false, unknownColumn: 'skipsSheet', tables: 'form' };
export const LTBPR_IMPORT: WorkbookImport = OBOX_IMPORT;

const ALL_OR_NOTHING = 'Impor berlaku seluruhnya atau tidak sama sekali: bila satu baris ditolak, tidak ada tabel yang berubah.';

// The panel's short description.
export function importSummary(w: WorkbookImport): string {
  const what = w.adds
    ? `Setiap sheet menambah barisnya ke tabel ${w.tables} yang dinamai sheet tersebut pada laporan ini; isi tabel tidak dihapus. ` +
      'Baris yang kuncinya (mis. id) sudah ada di tabel ditolak; kosongkan kolom id agar baris mendapat id baru.'
    : `Setiap sheet mengganti seluruh isi tabel ${w.tables} yang dinamai sheet tersebut pada laporan ini. ` +
      'Baris yang kuncinya muncul lebih dari sekali di sheet ditolak.';
  const unknown = {
    refuses: 'Sheet dengan kolom yang tidak ada di tabel menolak impor.',
    refusesFilled: 'Isian di bawah kolom yang tidak ada di tabel menolak impor.',
    skipsSheet: 'Sheet dengan kolom yang tidak ada di tabel dilewati, tabelnya tidak berubah.',
  }[w.unknownColumn];
  return `${what} ${unknown} ${ALL_OR_NOTHING}`;
}

// The confirmation before the import runs.
export function importConfirm(w: WorkbookImport, module: string, file: string): string {
  const what = w.adds
    ? `Impor workbook menambah baris setiap sheet ke tabel ${w.tables} ${module} laporan ini yang dinamai sheet tersebut; baris yang sudah ada tetap. ` +
      'Baris yang kuncinya sudah ada (mis. id dari workbook hasil unduh laporan ini) ditolak.'
    : `Impor workbook mengosongkan setiap tabel ${w.tables} ${module} laporan ini yang ada di workbook lalu mengisinya dengan baris dari sheet. ` +
      'Tabel yang tidak ada di workbook, dan sheet tanpa baris data, tidak diubah.';
  return `${what} ${ALL_OR_NOTHING} Berkas: ${file}`;
}

export const importButton = (w: WorkbookImport) => (w.adds ? 'Impor dan tambahkan' : 'Impor dan ganti');
