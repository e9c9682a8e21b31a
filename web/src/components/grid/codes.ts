import type { CodeOption, ColumnDescriptor } from './types';

// The code lists a module's `kode-referensi` route answers, by reference table.
export type CodeLists = Record<string, { kode: string; deskripsi: string }[]>;

// The picker entries of `table`'s codes; undefined when the route has no such list.
export function optionsOf(codes: CodeLists | undefined, table: string | undefined): CodeOption[] | undefined {
  const list = table ? codes?.[table] : undefined;
  return list?.map((c) => ({ value: c.kode, label: c.deskripsi }));
}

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
