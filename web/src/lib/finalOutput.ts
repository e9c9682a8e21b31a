import { api, ApiError } from '../api/client';

// The request field that confirms an output of results that are not final; it names what is due.
export const CONFIRM_NOT_FINAL = 'konfirmasiBelumFinal';

// The request fields of an output the clerk confirmed naming `confirm` (none without it).
export const confirmField = (confirm?: string): Record<string, string> => (confirm ? { [CONFIRM_NOT_FINAL]: confirm } : {});

// A report's results as its outputs see them (the status-hasil routes).
export interface FinalState {
  final: boolean;
  pesan: string;
  belumFinal: string[];
  konfirmasiBelumFinal: string;
  updateData: string | null;
}

// A module's status-hasil route (`base` is its API root, e.g. /api/slik): the state of the report of a prefix.
export const statusHasilRoute = (base: string) => (prefixTable: string) =>
  api<FinalState>('GET', `${base}/status-hasil`, { query: { prefixTable } });

// What an output refused for results that are not final names: what is due and what a confirmation sends back.
export interface NotFinal {
  message: string;
  due: string[];
  confirm: string;
}

export function notFinalOf(e: unknown): NotFinal | null {
  if (!(e instanceof ApiError) || e.status !== 409) return null;
  const b = e.body as { konfirmasiBelumFinal?: unknown; belumFinal?: unknown } | undefined;
  if (!b || typeof b.konfirmasiBelumFinal !== 'string' || !b.konfirmasiBelumFinal) return null;
  const due = Array.isArray(b.belumFinal) ? b.belumFinal.filter((d): d is string => typeof d === 'string') : [];
  return { message: e.message, due, confirm: b.konfirmasiBelumFinal };
}

// The question before an output of results that are not final, naming each thing due.
export const notFinalQuestion = (output: string, due: string[]) =>
  `${output} dibuat dari hasil yang belum final: ${due.join('; ')}. Lanjutkan? Unduhan ini dicatat di log sistem.`;

// Makes the output; when it is refused for results that are not final, asks the clerk (`ask` resolves true to go
// on) and makes it again confirming exactly what the refusal named. Null when the clerk declines.
export async function withFinalConfirm<T>(make: (confirm?: string) => Promise<T>, ask: (nf: NotFinal) => Promise<boolean>): Promise<T | null> {
  try {
    return await make();
  } catch (e) {
    const nf = notFinalOf(e);
    if (!nf) throw e;
    if (!(await ask(nf))) return null;
    return make(nf.confirm);
  }
}
