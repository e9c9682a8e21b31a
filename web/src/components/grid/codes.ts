import type { ColumnDescriptor } from './types';

// A coded value with its description ("01 Komite Audit"); a code outside the list as stored.
export function showCode(text: string, c: ColumnDescriptor): string {
  const o = c.options?.find((x) => x.value === text);
  return o && o.label ? `${o.value} ${o.label}` : text;
}

// A code list as picker entries; a stored code missing from the list stays pickable.
export function codeChoices(c: ColumnDescriptor, current: string) {
  const list = (c.options ?? []).filter((o) => o.value !== '').map((o) => ({ value: o.value, label: `${o.value} ${o.label}`.trim() }));
  if (current && !list.some((o) => o.value === current)) list.unshift({ value: current, label: `${current} (tidak ada di daftar)` });
  return list;
}
