import type { ColumnDescriptor, Row } from './types';

// A row in the clerk's words for a question about it: its first filled columns
// by label (the tables lead with the columns that identify a row), the id last.
export function rowName(row: Row, columns: ColumnDescriptor[]): string {
  const filled = (c: ColumnDescriptor) => c.name !== 'id' && row[c.name] !== null && row[c.name] !== undefined && String(row[c.name]).trim() !== '';
  const words = columns.filter(filled).slice(0, 3).map((c) => `${c.label} ${String(row[c.name]).trim()}`).join(', ');
  const id = row.id !== undefined && row.id !== null ? `ID ${String(row.id)}` : '';
  return words ? `${words}${id ? ` (${id})` : ''}` : id ? `dengan ${id}` : '';
}
