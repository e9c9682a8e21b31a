// The OBOX forms: job code, grid code and the layout name the bank sees.
export const OBOX_FORMS: { code: string; label: string }[] = [
  ['cr006', 'CR006-A'], ['cr007', 'CR007-A'], ['cr008', 'CR008-A'], ['cr009', 'CR009-A'],
  ['lq003', 'LQ003-A'], ['lq004', 'LQ004-A'], ['lq005', 'LQ005-A'], ['lq006', 'LQ006-A'],
  ['op001', 'OP001-A'], ['op002', 'OP002-A'], ['op003', 'OP003-A'],
].map(([code, label]) => ({ code, label }));

export const UPDATE_DATA_CODE = 'updatedata';

export const labelOf = (code: string) =>
  code === UPDATE_DATA_CODE ? 'Update Data' : (OBOX_FORMS.find((f) => f.code === code)?.label ?? code);
