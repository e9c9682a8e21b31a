// Loading a table of a report from a regulator text file: the header line is
// dropped, every data line becomes a row of the layout's columns (fields
// trimmed, an empty field null), and the table is emptied and refilled through
// the module's raw routes. Values, dates included, are sent as the file carries them.
import type { Row } from '../components/grid/types';

export interface ParsedFile {
  rows: Row[];
  // The record count the header states, where it states one (SLIK).
  declared: number | null;
  // The segment code the header names (SLIK).
  segment: string | null;
}

// `commaDecimals`: columns whose file text writes the decimal point as a comma.
export function parseTextFile(text: string, columns: string[], commaDecimals: string[] = []): ParsedFile {
  const lines = text.replace(/^\uFEFF/, '').split(/\r?\n/);
  const header = (lines[0] ?? '').split('|');
  const slikHeader = header[0] === 'H' && header[1] === '0103';
  const rows: Row[] = [];
  let footer: string | null = null;
  for (const line of lines.slice(1)) {
    if (line.trim() === '') continue;
    // The annual report's footer line carries the first row's remark.
    if (line.startsWith('F01|')) {
      footer = line.slice(4).trim();
      continue;
    }
    const fields = line.split('|');
    const row: Row = {};
    columns.forEach((c, i) => {
      const v = (fields[i] ?? '').trim();
      row[c] = v === '' ? null : commaDecimals.includes(c) ? v.replace(',', '.') : v;
    });
    rows.push(row);
  }
  if (footer && rows.length > 0) rows[0].keterangan = footer;
  const count = slikHeader ? Number(header[6]) : NaN;
  return { rows, declared: Number.isFinite(count) ? count : null, segment: slikHeader ? (header[5] ?? null) : null };
}
