// Paging, filtering and sorting in the browser, for the routes that answer a
// whole table at once.
import type { GridSort, Row } from '../components/grid/types';

function compare(a: unknown, b: unknown): number {
  if (a == null || a === '') return b == null || b === '' ? 0 : -1;
  if (b == null || b === '') return 1;
  const na = Number(a);
  const nb = Number(b);
  if (!Number.isNaN(na) && !Number.isNaN(nb)) return na - nb;
  return String(a).localeCompare(String(b), 'id');
}

// The filter box's forms that make sense without the server: "=exact", ">"
// and "<" on numbers, "(Blanks)", a comma list, else "contains".
export function matches(value: unknown, filter: string): boolean {
  const f = filter.trim();
  const text = value == null ? '' : String(value);
  const blank = (s: string) => ['', '[empty]', '(blanks)', 'blanks'].includes(s.trim().toLowerCase());
  if (f === '') return true;
  if (blank(f) && f !== '') return text === '';
  const op = /^(>=|<=|<>|!=|>|<|=)\s*(.*)$/.exec(f);
  if (op) {
    const [, o, v] = op;
    if (o === '=') return blank(v) ? text === '' : text === v;
    if (o === '<>' || o === '!=') return blank(v) ? text !== '' : text !== v;
    const c = compare(value, v);
    return o === '>' ? c > 0 : o === '<' ? c < 0 : o === '>=' ? c >= 0 : c <= 0;
  }
  if (f.includes(',')) return f.split(',').some((p) => (blank(p) ? text === '' : text === p.trim()));
  return text.toLowerCase().includes(f.toLowerCase());
}

export function pageOf(rows: Row[], page: number, limit: number, filters: Record<string, string>, sort?: GridSort | null) {
  let out = rows.filter((row) => Object.entries(filters).every(([k, v]) => matches(row[k], v)));
  if (sort) {
    const dir = sort.desc ? -1 : 1;
    out = [...out].sort((a, b) => dir * compare(a[sort.column], b[sort.column]));
  }
  return { rows: out.slice((page - 1) * limit, page * limit), total: out.length };
}
