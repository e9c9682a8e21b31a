import { describe, expect, it } from 'vitest';
import type { ReportRow } from '../api/types';
import { incompleteNote, isIncomplete, reportOption, rerunOfSent } from './reportState';

const row = (tabel_ada: number | null | undefined, tabel_total: number | null | undefined): ReportRow => ({
  id: 7, kode_laporan: 'LAPBUL', nama_laporan: 'Pelaporan Desember 2024', periode: '202412', tahun: 2024, bulan: 12,
  status_lapor: 'Draft', tanggal_dibuat: null, tanggal_update: null, dibuat_oleh: null, keterangan: null,
  jenis_pelaporan: '0', no_surat: null, prefix_table: '202412_0', tabel_ada, tabel_total,
});

describe('incomplete reports', () => {
  it.each([
    [1, 45, true],
    [0, 4, true],
    [45, 45, false],
    // A code without a table set, or a server that does not count: never called incomplete.
    [null, null, false],
    [undefined, undefined, false],
  ])('%j of %j tables: incomplete %j', (ada, total, want) => {
    expect(isIncomplete(row(ada, total))).toBe(want);
  });
  it('says what is missing and what to do', () => {
    expect(incompleteNote(row(1, 45))).toBe('belum lengkap: 1 dari 45 tabel ada — hapus dan buat ulang');
  });
  it('offers an incomplete report disabled, a complete one as it is', () => {
    expect(reportOption(row(1, 45), 'Pelaporan Desember 2024')).toEqual({
      value: '7', label: 'Pelaporan Desember 2024 (202412_0) — belum lengkap: 1 dari 45 tabel ada — hapus dan buat ulang', disabled: true,
    });
    expect(reportOption(row(45, 45), 'Pelaporan Desember 2024')).toEqual({ value: '7', label: 'Pelaporan Desember 2024 (202412_0)' });
  });
});

describe('a run over a report marked sent', () => {
  const report = { nama_laporan: 'Pelaporan Februari 2024', kode_laporan: 'LAPBUL', periode: '202402' };
  it('asks, naming the report and what it recomputes', () => {
    expect(rerunOfSent({ ...report, status_lapor: 'Sudah Lapor' }, 'Form 01')).toBe(
      'Pelaporan Februari 2024 sudah ditandai Sudah Lapor. Form 01 menghitung ulang dan mengganti hasil yang sudah dilaporkan.');
  });
  it('names a report without a name by module and month, never its prefix', () => {
    expect(rerunOfSent({ ...report, nama_laporan: null, status_lapor: 'Sudah Lapor' }, 'Form 01')).toBe(
      'LAPBUL Februari 2024 sudah ditandai Sudah Lapor. Form 01 menghitung ulang dan mengganti hasil yang sudah dilaporkan.');
  });
  it.each(['Belum Lapor', 'Draft', null])('does not ask for a report %s', (status) => {
    expect(rerunOfSent({ ...report, status_lapor: status }, 'Form 01')).toBeNull();
  });
});
