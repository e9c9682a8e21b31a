import { describe, expect, it } from 'vitest';
import type { ReportRow } from '../api/types';
import { incompleteNote, isIncomplete, reportLabel, reportOption, rerunOfSent } from './reportState';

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
    expect(reportOption(row(1, 45), [row(1, 45)])).toEqual({
      value: '7', label: 'LAPBUL Desember 2024 — belum lengkap: 1 dari 45 tabel ada — hapus dan buat ulang', disabled: true,
    });
    expect(reportOption(row(45, 45), [row(45, 45)])).toEqual({ value: '7', label: 'LAPBUL Desember 2024' });
  });
});

describe('a picker names reports by module and month', () => {
  const of = (kode_laporan: string, prefix_table: string) => ({ kode_laporan, prefix_table });
  it.each([
    ['alone in its month', of('LAPBUL', '202401_0'), [of('LAPBUL', '202402_0')], 'LAPBUL Januari 2024'],
    ['a daily report', of('OBOX', '20250131_0'), [], 'OBOX 31 Januari 2025'],
    ['beside a correction of its month', of('LAPBUL', '202401_0'), [of('LAPBUL', '202401_1')], 'LAPBUL Januari 2024 Pelaporan Rutin'],
    ['a correction beside the routine', of('SLIK', '202401_1'), [of('SLIK', '202401_0')], 'SLIK Januari 2024 Koreksi atas Inisiatif BPR'],
    ['SCV counts its corrections', of('SCV', '202401_3'), [of('SCV', '202401_0')], 'SCV Januari 2024 Koreksi Ketiga'],
    ['another module of the month', of('SLIK', '202401_0'), [of('SLIK_LUNAS', '202401_LUNAS'), of('LAPBUL', '202401_1')], 'SLIK Januari 2024'],
    ['the same type twice', of('LAPBUL', '202401_1'), [of('LAPBUL', '202401_11')], 'LAPBUL Januari 2024 (202401_1)'],
    ['a type without a name', of('LAPBUL', '202401_7'), [of('LAPBUL', '202401_0')], 'LAPBUL Januari 2024 (202401_7)'],
    ['the kind of a family', of('SLIK_LUNAS', '202412_LUNAS'), [], 'SLIK LUNAS Desember 2024'],
  ])('%s', (_what, r, others, want) => {
    expect(reportLabel(r, [r, ...others])).toBe(want);
  });
  it('never offers two reports under one label', () => {
    const rows = ['202401_0', '202401_1', '202401_11', '202401_2', '202402_0'].map((p) => of('LAPBUL', p));
    const labels = rows.map((r) => reportLabel(r, rows));
    expect(new Set(labels).size).toBe(rows.length);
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
