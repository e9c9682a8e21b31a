// The annual report's forms: route name, code; attachment forms hold uploaded PDFs.
const CODES = ['A0301', 'A0304', 'A0305', 'A0400', 'A0502', 'A0503', 'A0504', 'A0506', 'A05072', 'C0100', 'D0000', 'E0100',
  'E0201', 'E0202', 'E0203', 'E0204', 'E0302', 'E0303', 'E0401', 'E0402', 'E0500', 'E0600', 'E0701', 'E0702', 'E0800',
  'E0900', 'E1000', 'E1100', 'F0000'];
const ATTACHMENT = new Set(['A0305', 'A0400', 'A0503', 'A0504', 'C0100', 'D0000', 'F0000']);

export const LTBPR_FORMS = CODES.map((code) => ({
  form: `form${code.toLowerCase()}`,
  label: `${code}${ATTACHMENT.has(code) ? ' (lampiran PDF)' : ''}`,
  attachment: ATTACHMENT.has(code),
}));
