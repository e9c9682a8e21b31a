import { describe, expect, it } from 'vitest';
import cases from './amountCases.json';
import { columnKind, historyKind, formatAmount, formatCell, formatDate, formatDateTime, amountForEdit, amountFilter, readAmount, periodEndDate, periodLabel, readDmy, reportName, reportTitle } from './format';

describe('Indonesian formats', () => {
  it.each([
    [1234567, false, '1.234.567'],
    ['1234567.891', true, '1.234.567,89'],
    [-2500.5, true, '-2.500,50'],
    ['abc', false, 'abc'],
    [null, false, ''],
  ])('formatAmount(%j, %j)', (v, dec, want) => {
    expect(formatAmount(v, dec as boolean)).toBe(want);
  });
  it.each([
    ['1500000', 'decimal', '1.500.000'],
    ['1500000.25', 'decimal2', '1.500.000,25'],
    ['175000000.00', 'decimal', '175.000.000'],
    ['175000000.00', 'decimal(22,2)', '175.000.000'],
    // A fraction is never rounded away (a rate of 7.5 is not 8).
    [7.5, 'number', '7,50'],
    ['001', 'string', '001'],
    // Whole-number database types hold codes and years: left as they are.
    ['2024', 'int(11)', '2024'],
    ['20250124', 'date', '24 Januari 2025'],
    ['2024-02-29', 'date', '29 Februari 2024'],
    ['2026-12-15T15:42:43Z', 'datetime', '15 Desember 2026 22:42 WIB'],
    ['bukan tanggal', 'date', 'bukan tanggal'],
    ['abc', 'decimal', 'abc'],
    [null, 'decimal', ''],
  ])('cell %j of type %s shows %j', (v, type, want) => {
    expect(formatCell(v, type)).toBe(want);
  });
  it.each([
    ['decimal', 'amount'], ['decimal(22,2)', 'amount'], ['number', 'amount'], ['double', 'amount'],
    ['int(11)', 'text'], ['bigint', 'text'], ['varchar(20)', 'text'], ['string', 'text'],
    ['date', 'date'], ['datetime', 'datetime'], ['timestamp', 'datetime'], ['', 'text'],
  ])('column type %s is %s', (type, kind) => {
    expect(columnKind(type)).toBe(kind);
  });
  it.each(cases.read)('typed amount %j is stored as %s', (typed, stored) => {
    expect(readAmount(typed)).toEqual({ ok: true, value: Number(stored), text: stored });
  });
  it.each(cases.refused)('typed amount %j is refused with the expected form', (typed) => {
    const r = readAmount(typed, 'JUMLAH');
    expect(r.ok).toBe(false);
    if (!r.ok) expect(r.message).toContain('contoh: 1.500.000,25');
    if (!r.ok) expect(r.message).toContain('JUMLAH');
  });
  it.each([
    ['58800000.00', '58.800.000'],
    [1500.5, '1.500,5'],
    ['1234567.125', '1.234.567,125'],
    ['-2500.25', '-2.500,25'],
    [0, '0'],
    [null, ''],
    ['abc', 'abc'],
  ])('the editor offers %j as %j, which reads back as the same number', (v, shown) => {
    expect(amountForEdit(v)).toBe(shown);
    const back = readAmount(shown);
    if (typeof v === 'number' || (typeof v === 'string' && /^-?[\d.]+$/.test(v))) expect(back.ok && back.value).toBe(Number(v));
  });
  it.each([
    ['2024-02-29', '29 Februari 2024'],
    ['20240229', '29 Februari 2024'],
    ['31-01-2025', '31 Januari 2025'],
    ['2024-01-05 10:11:12', '5 Januari 2024'],
    // An instant is the day in Jakarta: 20:00 UTC is already the next day there.
    ['2024-02-28T20:00:00Z', '29 Februari 2024'],
    ['2024-13-01', '2024-13-01'],
    ['', ''],
    [null, ''],
  ])('date %j reads %j', (v, want) => {
    expect(formatDate(v)).toBe(want);
  });
  it.each([
    // With its offset: shown in Asia/Jakarta, whatever the browser's zone.
    ['2026-12-15T22:45:43+07:00', '15 Desember 2026 22:45 WIB'],
    ['2026-12-15T15:42:28Z', '15 Desember 2026 22:42 WIB'],
    ['2026-12-31T20:00:00+00:00', '1 Januari 2027 03:00 WIB'],
    // Without one it is the database's clock, shown as written.
    ['2026-12-15 15:42:28', '15 Desember 2026 15:42'],
    ['2026-12-15', '15 Desember 2026'],
  ])('date-time %j reads %j', (v, want) => {
    expect(formatDateTime(v)).toBe(want);
  });
  it.each([
    ['PELAPORAN SLIK JANUARI 2024', 'Pelaporan SLIK Januari 2024'],
    ['PELAPORAN SLIK LUNAS (20240101 S.D 20240131)', 'Pelaporan SLIK Lunas (20240101 s.d 20240131)'],
    ['Pelaporan Rutin Periode Bulanan Januari 2024', 'Pelaporan Rutin Periode Bulanan Januari 2024'],
    ['Pelaporan Desember 2024', 'Pelaporan Desember 2024'],
    ['Pelaporan Rutin Periode Bulanan 202401', 'Pelaporan Rutin Periode Bulanan Januari 2024'],
    ['PELAPORAN SLIK 202402', 'Pelaporan SLIK Februari 2024'],
    ['Pelaporan 2024', 'Pelaporan 2024'],
    [null, ''],
  ])('report name %j reads %j', (name, want) => {
    expect(reportName(name)).toBe(want);
  });
  it.each([
    ['LAPBUL', '202401', 'LAPBUL Januari 2024'],
    ['SLIK_LUNAS', '202412', 'SLIK LUNAS Desember 2024'],
    ['OBOX', '20240105', 'OBOX 5 Januari 2024'],
    ['LTBPR', '202413', 'LTBPR periode 202413'],
    ['SCV', null, 'SCV periode '],
  ])('report %s %j is named %j', (kode, periode, want) => {
    expect(reportTitle(kode, periode)).toBe(want);
  });
  it('names periods', () => {
    expect(periodLabel('202402')).toBe('Februari 2024');
    expect(periodLabel('2024')).toBe('2024');
  });
  it.each([
    ['202402', '2024-02-29'],
    ['202302', '2023-02-28'],
    ['202412', '2024-12-31'],
    ['2024-02-29', '2024-02-29'],
  ])('month end of %s is %s', (periode, date) => {
    expect(periodEndDate(periode)).toBe(date);
  });
});

describe('formatDateTime of a run\'s moments', () => {
  it.each([
    ['2024-02-29T07:05:00Z', '29 Februari 2024 14:05 WIB'],
    ['2024-02-29T07:05:00.250Z', '29 Februari 2024 14:05 WIB'],
    ['2024-12-31T17:30:00Z', '1 Januari 2025 00:30 WIB'],
    ['bukan tanggal', 'bukan tanggal'],
    [null, ''],
  ])('%s reads %s', (iso, want) => {
    expect(formatDateTime(iso)).toBe(want);
  });
});

describe('historyKind of rows answered without column types', () => {
  it.each([
    ['tanggal_lahir', '1980-05-17T00:00:00Z', 'date'],
    ['tanggal_mulai', '2024-02-01', 'date'],
    ['baki_debet', '175000000.00', 'number'],
    ['plafon_awal', 25000000, 'number'],
    ['tunggakan_pokok', '0', 'number'],
    ['cif', '0001234', 'string'],
    ['no_rekening', '202400012', 'string'],
    ['kode_kab', '0391', 'string'],
    ['jumlah_tanggungan', '3', 'number'],
    ['baki_debet', '', 'string'],
    ['keterangan', 'Lunas 2024-02-01', 'string'],
  ])('%s = %j is a %s', (column, value, want) => {
    expect(historyKind(column, value)).toBe(want);
  });
});

describe('amount filters', () => {
  it.each([
    ['>1.500', '>1500'],
    ['>= 1.500.000,25', '>=1500000.25'],
    ['=58.800.000', '=58800000'],
    ['!=1500.00', '!=1500.00'],
    ['BETWEEN:1.000..2.500,5', 'BETWEEN:1000..2500.5'],
    // A list is split first, as the server reads it: two values, not one and a half thousand.
    ['1.500,2.000', '1500,2000'],
    ['1500,25', '1500,25'],
    ['1.500,,25', '1500,,25'],
    ['1.500', '1500'],
    // What reads as no amount, or is no comparison of one, goes as typed.
    ['1.5', '1.5'],
    ['>abc', '>abc'],
    ['!:1.500', '!:1.500'],
    ['[empty]', '[empty]'],
    ['=', '='],
  ])('%j filters as %j', (typed, sent) => {
    expect(amountFilter(typed)).toBe(sent);
  });
});

describe('a date typed dd/mm/yyyy', () => {
  it.each([
    ['18/12/2026', '2026-12-18'],
    ['1/2/2024', '2024-02-01'],
    ['29/02/2024', '2024-02-29'],
    ['29/02/2025', null],
    ['12/31/2026', null],
    ['2026-12-18', null],
    ['', null],
  ])('%s reads %s', (typed, want) => {
    expect(readDmy(typed)).toBe(want);
  });
});
