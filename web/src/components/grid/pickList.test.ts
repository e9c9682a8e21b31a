import { describe, expect, it } from 'vitest';
import { matches } from '../../lib/clientPage';
import { filterOf, mergeBlanks, pickedOf } from './pickList';

describe('pick list', () => {
  it('a picked (Blanks) alone is the blank filter, and reads back as picked', () => {
    expect(filterOf(['[empty]'])).toBe('[empty]');
    expect(pickedOf('[empty]').has('[empty]')).toBe(true);
    expect(pickedOf('=A').has('A')).toBe(true);
    expect(filterOf(['A', '[empty]'])).toBe('A,[empty]');
    expect([...pickedOf('A,[empty]')]).toEqual(['A', '[empty]']);
  });
  it('null and empty come as one (Blanks) entry with both counts', () => {
    const merged = mergeBlanks([
      { value: '', label: '(Blanks)', count: 3 },
      { value: '', label: '(Blanks)', count: 2 },
      { value: 'X', label: 'X', count: 1 },
    ]);
    expect(merged).toEqual([{ value: '', label: '(Blanks)', count: 5 }, { value: 'X', label: 'X', count: 1 }]);
  });
});

describe('client filter', () => {
  it.each([
    ['abc', 'B', true],
    ['abc', '=abc', true],
    ['abcd', '=abc', false],
    [150, '>100', true],
    [50, '>100', false],
    [50, '<100', true],
    [null, '[empty]', true],
    ['', '(Blanks)', true],
    ['x', '[empty]', false],
    ['b', 'a,b', true],
    [null, 'a,[empty]', true],
  ])('%s with %s', (v, f, want) => {
    expect(matches(v, f as string)).toBe(want);
  });
});
