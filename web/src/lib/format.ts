// Indonesian number and date display: thousands ".", decimals ",".
const intFmt = new Intl.NumberFormat('id-ID', { maximumFractionDigits: 0 });
const decFmt = new Intl.NumberFormat('id-ID', { minimumFractionDigits: 2, maximumFractionDigits: 2 });

export function toNumber(v: unknown): number | null {
  if (typeof v === 'number') return Number.isFinite(v) ? v : null;
  if (typeof v === 'string' && v.trim() !== '' && /^-?\d+(\.\d+)?([eE][-+]?\d+)?$/.test(v.trim())) return Number(v);
  return null;
}

export function formatAmount(v: unknown, decimals = false): string {
  const n = toNumber(v);
  if (n === null) return v === null || v === undefined ? '' : String(v);
  return (decimals ? decFmt : intFmt).format(n);
}

// What a column holds, by the type its route gives (the grids' own "number",
// "decimal2", "date", or the database's "decimal(22,2)", "datetime").
export type ColumnKind = 'amount' | 'date' | 'datetime' | 'text';

export function columnKind(type: string | null | undefined): ColumnKind {
  const t = (type ?? '').toLowerCase();
  // Whole-number database types hold years, codes and counts as often as sums: left as they are.
  if (/^(number|decimal|numeric|double|float|real)/.test(t)) return 'amount';
  if (/^(datetime|timestamp)/.test(t)) return 'datetime';
  if (/^date\b/.test(t) || t === 'date') return 'date';
  return 'text';
}

// A value of a search that answers rows of several tables without their column
// types: a date by its form, an amount by its column's name or its number form.
// Codes, counts and identities stay as written (a CIF of digits is no amount).
const AMOUNT_COLUMN = /^(baki_debet|plafon|plafon_awal|nilai|nominal|saldo|tunggakan|denda|jumlah|penghasilan|omzet|aset|kewajiban|modal|laba|pendapatan|biaya|angsuran)(_|$)|_(nominal|saldo|pokok|bunga)$/;
export function historyKind(column: string, v: unknown): 'date' | 'number' | 'string' {
  if (typeof v === 'string' && /^\d{4}-\d{2}-\d{2}(T00:00:00(\.0+)?Z?)?$/.test(v)) return 'date';
  if (AMOUNT_COLUMN.test(column) && toNumber(v) !== null) return 'number';
  return 'string';
}

// Grid cells: amounts with Indonesian separators, dates by name; the rest as
// given. The editor and the exports keep the raw value.
export function formatCell(v: unknown, type: string): string {
  if (v === null || v === undefined) return '';
  switch (columnKind(type)) {
    case 'amount': {
      const n = toNumber(v);
      if (n === null) return String(v);
      return Number.isInteger(n) ? formatAmount(n) : formatAmount(n, true);
    }
    case 'date':
      return formatDate(v);
    case 'datetime':
      return formatDateTime(v);
    default:
      return String(v);
  }
}

const MONTHS = ['Januari', 'Februari', 'Maret', 'April', 'Mei', 'Juni', 'Juli', 'Agustus', 'September', 'Oktober',
  'November', 'Desember'];

export function monthName(m: number): string {
  return MONTHS[m - 1] ?? '';
}

// A report as its pages name it, by module and month: "LAPBUL Januari 2024", a daily one "5 Januari 2024";
// the server words its messages the same way.
export function reportTitle(kode: string | null | undefined, periode: string | null | undefined): string {
  const module = (kode ?? '').replace(/_/g, ' ');
  const p = periode ?? '';
  const m = /^(\d{4})(\d{2})(\d{2})?$/.exec(p);
  const month = m ? Number(m[2]) : 0;
  if (!m || month < 1 || month > 12) return `${module} periode ${p}`;
  const day = m[3] && Number(m[3]) > 0 ? `${Number(m[3])} ` : '';
  return `${module} ${day}${monthName(month)} ${m[1]}`;
}

// A report known by its prefix, as reportTitle names it: "202401_0" of LAPBUL is "LAPBUL Januari 2024",
// "20250131_0" of OBOX "OBOX 31 Januari 2025"; a closing word names the kind ("202412_LUNAS" of SLIK is
// "SLIK LUNAS Desember 2024"). The server names reports in its messages the same way.
export function reportTitleOfPrefix(kode: string | null | undefined, prefix: string | null | undefined): string {
  const p = prefix ?? '';
  const m = /^(\d{6}|\d{8})(?:_|$)/.exec(p);
  if (!m) return reportTitle(kode, p);
  let module = kode ?? '';
  const word = /_([^_\d]+)$/.exec(p.slice(m[1].length));
  if (word && module !== word[1] && !module.endsWith(`_${word[1]}`)) module += `_${word[1]}`;
  return reportTitle(module, m[1]);
}

// The type of a report: its prefix's last character, when a digit after the date.
function typeOf(prefix: string): string {
  return /^(?:\d{6}|\d{8})_.*\d$/.test(prefix) ? prefix.slice(-1) : '';
}

// reportTitleOfPrefix told apart from `others` (prefixes of reports of the same module): with the type's name
// where one of them reads the same and is of another type, then with " (<prefix>)" where one still reads the same.
export function reportTitleAmong(kode: string | null | undefined, prefix: string, others: string[]): string {
  const title = reportTitleOfPrefix(kode, prefix);
  const alike = others.filter((o) => o !== prefix && reportTitleOfPrefix(kode, o) === title);
  if (alike.length === 0) return title;
  const otherType = alike.some((o) => typeOf(o) !== typeOf(prefix));
  const typed = (p: string) => {
    const name = jenisName(kode, typeOf(p));
    return otherType && name ? `${title} ${name}` : title;
  };
  const mine = typed(prefix);
  // A type the module does not name cannot tell it apart: its prefix does.
  const same = (otherType && mine === title) || alike.some((o) => typed(o) === mine);
  return same ? `${mine} (${prefix})` : mine;
}

// "202401" → "Januari 2024".
export function periodLabel(periode: string | null | undefined): string {
  if (!periode || !/^\d{6}$/.test(periode)) return periode ?? '';
  return `${monthName(Number(periode.slice(4)))} ${periode.slice(0, 4)}`;
}

// "202402" → "2024-02-29": the day a month's balances belong to; other text as it came.
export function periodEndDate(periode: string | null | undefined): string {
  if (!periode || !/^\d{6}$/.test(periode)) return periode ?? '';
  const y = Number(periode.slice(0, 4));
  const m = Number(periode.slice(4));
  const last = new Date(Date.UTC(y, m, 0)).getUTCDate();
  return `${periode.slice(0, 4)}-${periode.slice(4)}-${String(last).padStart(2, '0')}`;
}

// Parts of the dates the server sends: "2024-02-29", "20240229", "29-02-2024",
// "2024-02-29 15:42:28" (the database's clock) and "2024-02-29T15:42:28+07:00".
interface DateParts {
  y: number;
  m: number;
  d: number;
  time?: string; // "15:42", as written
  instant?: Date; // set when the text names its offset
}

function dateParts(v: unknown): DateParts | null {
  if (v instanceof Date) return Number.isNaN(v.getTime()) ? null : { y: 0, m: 0, d: 0, instant: v };
  if (typeof v !== 'string' && typeof v !== 'number') return null;
  const t = String(v).trim();
  let m = /^(\d{4})-?(\d{2})-?(\d{2})(?:[ T](\d{2}):(\d{2})(?::\d{2}(?:\.\d+)?)?(Z|[+-]\d{2}:?\d{2})?)?$/.exec(t);
  if (m) {
    const p: DateParts = { y: Number(m[1]), m: Number(m[2]), d: Number(m[3]) };
    if (m[4] !== undefined) p.time = `${m[4]}:${m[5]}`;
    if (m[6] !== undefined) p.instant = new Date(t.replace(' ', 'T'));
    return p.m >= 1 && p.m <= 12 && p.d >= 1 && p.d <= 31 ? p : null;
  }
  m = /^(\d{2})-(\d{2})-(\d{4})$/.exec(t);
  if (m) return { y: Number(m[3]), m: Number(m[2]), d: Number(m[1]) };
  return null;
}

const jakarta = new Intl.DateTimeFormat('en-GB', {
  timeZone: 'Asia/Jakarta', year: 'numeric', month: '2-digit', day: '2-digit', hour: '2-digit', minute: '2-digit',
  hourCycle: 'h23',
});

// The wall clock of Asia/Jakarta at an instant.
function inJakarta(at: Date): DateParts {
  const f = Object.fromEntries(jakarta.formatToParts(at).map((x) => [x.type, x.value]));
  return { y: Number(f.year), m: Number(f.month), d: Number(f.day), time: `${f.hour}:${f.minute}` };
}

// "2024-02-29", "20240229", "29-02-2024" → "29 Februari 2024"; an instant with
// an offset is the day in Asia/Jakarta. Text that is no date stays as it came.
export function formatDate(v: unknown): string {
  const p = dateParts(v);
  if (!p) return v === null || v === undefined ? '' : String(v);
  const q = p.instant ? inJakarta(p.instant) : p;
  return `${q.d} ${monthName(q.m)} ${q.y}`;
}

// A date typed as the pages write it, "18/12/2026" (dd/mm/yyyy), as the server
// takes it: "2026-12-18"; null for anything else, an impossible day included.
export function readDmy(typed: string): string | null {
  const m = /^\s*(\d{1,2})\/(\d{1,2})\/(\d{4})\s*$/.exec(typed);
  if (!m) return null;
  const [d, mo, y] = [Number(m[1]), Number(m[2]), Number(m[3])];
  const at = new Date(Date.UTC(y, mo - 1, d));
  if (at.getUTCFullYear() !== y || at.getUTCMonth() !== mo - 1 || at.getUTCDate() !== d) return null;
  return `${m[3]}-${String(mo).padStart(2, '0')}-${String(d).padStart(2, '0')}`;
}

// "2026-12-15T15:42:28Z" → "15 Desember 2026 22:42 WIB": a time with its offset
// is shown in Asia/Jakarta; one without (the database's clock) as written.
export function formatDateTime(v: unknown): string {
  const p = dateParts(v);
  if (!p) return v === null || v === undefined ? '' : String(v);
  if (p.instant) {
    const q = inJakarta(p.instant);
    return `${q.d} ${monthName(q.m)} ${q.y} ${q.time} WIB`;
  }
  return p.time ? `${p.d} ${monthName(p.m)} ${p.y} ${p.time}` : `${p.d} ${monthName(p.m)} ${p.y}`;
}

// Report names in one case: a name the server wrote in capitals
// ("PELAPORAN SLIK JANUARI 2024") in the case the other modules use
// ("Pelaporan SLIK Januari 2024"); abbreviations stay capitals.
const ABBREVIATIONS = new Set(['SLIK', 'OJK', 'BPR', 'LPS', 'SCV', 'OBOX', 'LBI', 'LTBPR', 'KAP', 'LAPBUL', 'TKS']);
const SMALL_WORDS = new Set(['s.d', 's.d.', 'dan', 'atas']);

export function reportName(name: string | null | undefined): string {
  if (!name) return '';
  const cased = name !== name.toUpperCase() ? name : name.split(/(\s+|\()/).map((w) => {
    if (ABBREVIATIONS.has(w)) return w;
    const lower = w.toLowerCase();
    if (SMALL_WORDS.has(lower)) return lower;
    return lower.charAt(0).toUpperCase() + lower.slice(1);
  }).join('');
  // Older rows end in the bare period ("Periode Bulanan 202401"); the others name the month.
  return cased.replace(/(\s)(\d{4}(?:0[1-9]|1[0-2]))$/, (_, space: string, p: string) => space + periodLabel(p));
}

// Amounts are read in the format the grids show them (Indonesian: dots group
// thousands, a comma is the decimal point), so "1.500" is one thousand five
// hundred. A plain "1500.25" (a dot and exactly two decimals, nothing else)
// can only be a decimal point and is read so. Everything else, another
// convention ("1,500.25") or a text that reads two ways ("1,500", "1.5"), is
// refused with the expected form, never guessed. The cases are
// amountCases.json, which the server's workbook imports follow too.
export const AMOUNT_EXAMPLE = '1.500.000,25';

export type AmountReading =
  | { ok: true; value: number; text: string } // `text`: the number as the server reads it ("1500.25")
  | { ok: false; message: string };

const PLAIN_TWO_DECIMALS = /^(-?)(\d+)\.(\d{2})$/;
const INDONESIAN = /^(-?)([1-9]\d{0,2}(?:\.\d{3})+|\d+)(?:,(\d+))?$/;
// "1,500" would be one and a half here and fifteen hundred elsewhere.
const THOUSANDS_ELSEWHERE = /^-?[1-9]\d{0,2},\d{3}$/;

export function amountRefusal(typed: string, label?: string): string {
  const what = label ? `Nilai ${label}` : 'Angka';
  return `${what} "${typed.trim()}" tidak dikenali: titik memisahkan ribuan, koma memisahkan desimal (contoh: ${AMOUNT_EXAMPLE})`;
}

export function readAmount(typed: string, label?: string): AmountReading {
  const t = typed.trim();
  let m = PLAIN_TWO_DECIMALS.exec(t);
  let text: string | null = m ? `${m[1]}${m[2]}.${m[3]}` : null;
  if (!text && !THOUSANDS_ELSEWHERE.test(t) && (m = INDONESIAN.exec(t))) {
    text = `${m[1]}${m[2].replace(/\./g, '')}${m[3] !== undefined ? `.${m[3]}` : ''}`;
  }
  if (!text) return { ok: false, message: amountRefusal(typed, label) };
  return { ok: true, value: Number(text), text };
}

// A filter typed on an amount column, with each amount in it as the server
// reads it: ">1.500" filters on fifteen hundred, not on one and a half. The
// filter's own syntax is kept: an operator's operand, BETWEEN's bounds, each
// part of a list ("a,b"), or the whole text of a "contains" filter. A part that
// reads as no amount is sent as typed.
export function amountFilter(filter: string): string {
  const plain = (t: string) => {
    const r = readAmount(t);
    return r.ok ? r.text : t.trim();
  };
  const f = filter.trim();
  const op = /^(>=|<=|<>|!=|>|<|=)\s*(.*)$/s.exec(f);
  if (op) return op[2].trim() === '' ? f : `${op[1]}${plain(op[2])}`;
  if (f.startsWith('BETWEEN:')) {
    const bounds = f.slice(8).split('..');
    return bounds.length === 2 ? `BETWEEN:${bounds.map(plain).join('..')}` : f;
  }
  if (/^[!^$]:/.test(f)) return f;
  if (f.includes(',')) return f.split(',').map((p) => (p.trim() === '' ? p : plain(p))).join(',');
  return plain(f);
}

// A stored amount ("58800000.00", 1500.5) as the editor offers it, in the form
// it is typed back: "58.800.000", "1.500,5". Every decimal it has is kept.
export function amountForEdit(v: unknown): string {
  if (v === null || v === undefined) return '';
  const raw = typeof v === 'number' ? String(v) : String(v).trim();
  const m = /^(-?)(\d+)(?:\.(\d+))?$/.exec(raw);
  if (!m) return raw;
  const whole = m[2].replace(/\B(?=(\d{3})+(?!\d))/g, '.');
  const fraction = m[3] && /[1-9]/.test(m[3]) ? `,${m[3]}` : '';
  return `${m[1]}${whole}${fraction}`;
}

export const JENIS_LAPBUL: Record<string, string> = {
  '0': 'Pelaporan Rutin',
  '1': 'Koreksi atas Inisiatif BPR',
  '2': 'Koreksi atas Permintaan OJK',
  '3': 'Koreksi atas Permintaan KAP',
};
// SCV's corrections are counted, the other modules' say who asked for them.
export const JENIS_SCV: Record<string, string> = {
  '0': 'Pelaporan Rutin',
  '1': 'Koreksi Pertama',
  '2': 'Koreksi Kedua',
  '3': 'Koreksi Ketiga',
};

// A report type (a prefix's last digit) as the module's create dialog names it; '' for one it does not name.
export function jenisName(kode: string | null | undefined, jenis: string): string {
  return (kode === 'SCV' ? JENIS_SCV : JENIS_LAPBUL)[jenis] ?? '';
}
