import { describe, expect, it } from 'vitest';
import { dateTimeLabel, formatAmount, formatCell, parseAmount, periodEndDate, periodLabel } from './format';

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
  it('cells follow their column type', () => {
    expect(formatCell('1500000', 'decimal')).toBe('1.500.000');
    expect(formatCell('1500000.25', 'decimal2')).toBe('1.500.000,25');
    expect(formatCell('001', 'string')).toBe('001');
  });
  it('parses typed amounts', () => {
    expect(parseAmount('1.234,5')).toBe(1234.5);
    expect(parseAmount('  -10 ')).toBe(-10);
    expect(parseAmount('1,2,3')).toBeNull();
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

describe('dateTimeLabel', () => {
  it.each([
    ['2024-02-29T07:05:00Z', '29 Februari 2024 14:05'],
    ['2024-12-31T17:30:00Z', '1 Januari 2025 00:30'],
    ['bukan tanggal', 'bukan tanggal'],
    [null, ''],
  ])('%s reads %s', (iso, want) => {
    expect(dateTimeLabel(iso)).toBe(want);
  });
});
