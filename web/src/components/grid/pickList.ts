// The filter text of a column's pick list and back. A blank value is written
// "[empty]", which the grid routes read as "null or empty".
import type { DistinctValue } from './types';

const BLANK = '[empty]';

export const itemKey = (v: string) => (v === '' ? BLANK : v);

export function pickedOf(filter: string): Set<string> {
  const f = filter.trim();
  if (f.startsWith('=')) return new Set([itemKey(f.slice(1).trim())]);
  if (f.includes(',')) return new Set(f.split(',').map((p) => itemKey(p.trim())));
  if (['[empty]', '(blanks)', 'blanks'].includes(f.toLowerCase())) return new Set([BLANK]);
  return new Set();
}

export function filterOf(keys: string[]): string {
  if (keys.length === 0) return '';
  if (keys.length === 1) return keys[0] === BLANK ? BLANK : `=${keys[0]}`;
  return keys.join(',');
}

export function mergeBlanks(values: DistinctValue[]): DistinctValue[] {
  const out: DistinctValue[] = [];
  let blank: DistinctValue | null = null;
  for (const v of values) {
    if (v.value !== '') out.push(v);
    else if (blank) blank.count += v.count;
    else {
      blank = { ...v, label: '(Blanks)' };
      out.unshift(blank);
    }
  }
  return out;
}
