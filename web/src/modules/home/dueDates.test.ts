import { describe, expect, it } from 'vitest';
import { dueDate, recentPeriods } from './dueDates';

describe('due dates', () => {
  it('periods are the months before today, across a year end', () => {
    expect(recentPeriods(new Date(2025, 1, 10), 3)).toEqual(['202501', '202412', '202411']);
  });
  it('a December period is due in January of the next year', () => {
    expect(dueDate('202412', 15)).toBe('2025-01-15');
    expect(dueDate('202402', 12)).toBe('2024-03-12');
  });
});
