// The OBOX forms: job code, grid code and the layout name the bank sees.
// `label` puts the form's name beside its layout name.
export const OBOX_FORMS: { code: string; layout: string; label: string }[] = [
  ['cr006', 'CR006-A', 'Penyaluran Kredit Baru'], ['cr007', 'CR007-A', 'Penambahan Kredit (Top Up)'],
  ['cr008', 'CR008-A', 'Penurunan Kredit'], ['cr009', 'CR009-A', 'Perubahan Kualitas Kredit'],
  ['lq003', 'LQ003-A', 'Dana Masuk Terbesar'], ['lq004', 'LQ004-A', 'Dana Keluar Terbesar'],
  ['lq005', 'LQ005-A', 'Cash Ratio'], ['lq006', 'LQ006-A', 'Loan to Deposit Ratio'],
  ['op001', 'OP001-A', 'Posisi Kas Harian'], ['op002', 'OP002-A', 'Penempatan Antar Bank'],
  ['op003', 'OP003-A', 'Stok Blanko'],
].map(([code, layout, name]) => ({ code, layout, label: `${layout} ${name}` }));

export const UPDATE_DATA_CODE = 'updatedata';

export const labelOf = (code: string) =>
  code === UPDATE_DATA_CODE ? 'Update Data' : (OBOX_FORMS.find((f) => f.code === code)?.label ?? code);
