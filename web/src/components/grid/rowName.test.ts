import { describe, expect, it } from 'vitest';
import { rowName } from './rowName';

const columns = [
  { name: 'id', type: 'int', label: 'ID' },
  { name: 'no_rekening', type: 'varchar', label: 'No. rekening' },
  { name: 'cif', type: 'varchar', label: 'CIF' },
  { name: 'nama', type: 'varchar', label: 'Nama' },
  { name: 'alamat', type: 'varchar', label: 'Alamat' },
];

describe('a row named in a question', () => {
  it.each([
    { name: 'by its leading columns', row: { id: 7, no_rekening: '001', cif: 'C9', nama: 'Ani', alamat: 'Jl. A' }, want: 'No. rekening 001, CIF C9, Nama Ani (ID 7)' },
    { name: 'an empty column is skipped', row: { id: 8, no_rekening: null, cif: ' ', nama: 'Ani' }, want: 'Nama Ani (ID 8)' },
    { name: 'nothing filled: the id alone', row: { id: 9 }, want: 'dengan ID 9' },
  ])('$name', ({ row, want }) => {
    expect(rowName(row, columns)).toBe(want);
  });
});
