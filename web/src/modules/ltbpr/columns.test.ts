import { describe, expect, it } from 'vitest';
import { describeColumn, flagOf, rowWords } from './columns';

describe('annual report columns', () => {
  const codes = { ltbpr_ref_komite_jabatan: [{ kode: '00', deskripsi: 'Jika Tidak Menjabat' }, { kode: '01', deskripsi: 'Jika Menjabat Sebagai Ketua' }] };

  it.each([
    ['flag_detail', 'Flag detail', 'string', true],
    ['no_pengesahan_intsansi', 'No. pengesahan instansi', 'string', false],
    ['tgl_rapat', 'Tanggal rapat', 'string', true],
    ['periode', 'Tanggal laporan', 'string', true],
    ['jml_peserta', 'Jumlah peserta', 'number', true],
    ['perc_kepemilikan', 'Kepemilikan', 'decimal(6,2)', true],
    ['kolom_baru', 'Kolom baru', 'string', false],
  ])('%s reads as %s', (name, label, type, hinted) => {
    const c = describeColumn(name);
    expect(c.label).toBe(label);
    expect(c.type).toBe(type);
    expect(!!c.hint).toBe(hinted);
  });

  it('a committee column takes its code list, an unmapped column none', () => {
    expect(describeColumn('komite_audit', codes).options).toEqual([
      { value: '00', label: 'Jika Tidak Menjabat' }, { value: '01', label: 'Jika Menjabat Sebagai Ketua' }]);
    expect(describeColumn('nama', codes).options).toBeUndefined();
    // Without the lists (a bank before its patch run) the column is typed text.
    expect(describeColumn('komite_audit').options).toBeUndefined();
  });

  it('a new row takes the flag the form rows carry most, else D01', () => {
    expect(flagOf([])).toBe('D01');
    expect(flagOf([{ flag_detail: null }, { flag_detail: ' ' }])).toBe('D01');
    expect(flagOf([{ flag_detail: 'D' }, { flag_detail: 'D01 ' }, { flag_detail: 'D01' }])).toBe('D01');
    expect(flagOf([{ flag_detail: 'D' }, { flag_detail: 'D' }, { flag_detail: 'D01' }])).toBe('D');
  });

  it('names a row by its description and component code, never by its table', () => {
    expect(rowWords({ id: 1, kode_komponen: '611', deskripsi: 'Gaji' })).toBe('"Gaji" (kode 611)');
    expect(rowWords({ id: 2, nik: '3201', nama: '' })).toBe('"3201"');
    expect(rowWords({ id: 3, kode_komponen: '011000000000' })).toBe('kode 011000000000');
    expect(rowWords({ id: 4 })).toBe('nomor 4');
    expect(rowWords({ id: 5, uraian: 'x'.repeat(80) }).length).toBeLessThan(70);
  });
});
