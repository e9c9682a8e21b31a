import { describe, expect, it } from 'vitest';
import { parseTextFile } from './textLoad';

describe('parseTextFile', () => {
  it('drops the SLIK header, keeps its count and segment, and maps fields to the layout', () => {
    const text = 'H|0103|600999|2024|02|K01|2|2\r\nD|C1| 100 ||20240131\r\nD|C2|5|x|\r\n';
    const p = parseTextFile(text, ['flag_detail', 'cif', 'aset', 'nama', 'tgl']);
    expect(p.declared).toBe(2);
    expect(p.segment).toBe('K01');
    expect(p.rows).toEqual([
      { flag_detail: 'D', cif: 'C1', aset: '100', nama: null, tgl: '20240131' },
      { flag_detail: 'D', cif: 'C2', aset: '5', nama: 'x', tgl: null },
    ]);
  });
  it('puts the annual report footer into the first row remark', () => {
    const p = parseTextFile('H01|010201|600999|2024-12-31|LTBPRK|A0304|0|\r\nD|03002|satu\r\nD|03002|dua\r\nF01|catatan ', ['flag_detail', 'kode_komponen', 'uraian']);
    expect(p.rows.length).toBe(2);
    expect(p.rows[0].keterangan).toBe('catatan');
    expect(p.declared).toBeNull();
  });
  it('reads a comma decimal back as a point where the layout writes one', () => {
    expect(parseTextFile('H\n12,50|1,5', ['suku_bunga', 'x'], ['suku_bunga']).rows).toEqual([{ suku_bunga: '12.50', x: '1,5' }]);
  });
  it('a header alone gives no rows', () => {
    expect(parseTextFile('H|1|2|3|4', ['a']).rows).toEqual([]);
  });
});
