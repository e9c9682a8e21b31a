import { describe, expect, it } from 'vitest';
import { pagesFor } from './pages';

describe('pagesFor', () => {
  it.each([
    [0, 29, 100, 1_000_000, [1]],
    [90, 119, 100, 1_000_000, [1, 2]],
    [999_980, 1_000_010, 100, 1_000_000, [10_000]],
    [0, 10, 100, 0, []],
    [250, 260, 100, 255, [3]],
  ])('rows %d..%d, page size %d, total %d', (a, b, size, total, want) => {
    expect(pagesFor(a, b, size, total)).toEqual(want);
  });
  it('a window smaller than a page never asks for more than two pages', () => {
    for (let start = 0; start < 1000; start += 7) expect(pagesFor(start, start + 40, 100, 10_000).length).toBeLessThanOrEqual(2);
  });
});
