// The OBOX forms as the server's registry lists them (GET /api/obox/hitung/forms),
// so a form added there reaches every list of the pages with nothing to copy.
import { useQuery } from '@tanstack/react-query';
import { fetchForms, type FormEntry } from './api';

// A form as the pages list it: job and grid code, layout name, and its name
// beside the layout name.
export interface OboxForm {
  code: string;
  layout: string;
  label: string;
}

export const UPDATE_DATA_CODE = 'updatedata';

// The report forms in the registry's order; the update-data job has no layout and is no form.
export const formsOf = (entries: FormEntry[]): OboxForm[] =>
  entries.filter((e) => e.layout !== '').map((e) => ({ code: e.code, layout: e.layout, label: `${e.layout} ${e.label}` }));

export const labelIn = (forms: OboxForm[]) => (code: string) =>
  code === UPDATE_DATA_CODE ? 'Update Data' : (forms.find((f) => f.code === code)?.label ?? code);

// The registry does not change while the server runs: read once.
export const useOboxForms = () =>
  useQuery({ queryKey: ['obox', 'forms'], queryFn: fetchForms, select: formsOf, staleTime: Infinity });
