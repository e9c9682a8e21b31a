import { describe, expect, it } from 'vitest';
import { loginHash, sha1Hex } from './sha1';

describe('sha1Hex', () => {
  it.each([
    ['', 'da39a3ee5e6b4b0d3255bfef95601890afd80709'],
    ['admin', 'd033e22ae348aeb5660fc2140aec35850c4da997'],
    ['The quick brown fox jumps over the lazy dog', '2fd4e1c67a2d28fced849ee1bb76e7391b93eb12'],
    ['a'.repeat(64), '0098ba824b5c16427bd7a1122a5a442a25ec644d'],
    ['sandi rahasia ü', '9f1100f302896baf009933080dce796686f2ae5a'],
  ])('digest of %j', (input, want) => {
    expect(sha1Hex(input)).toBe(want);
  });
  it('login hash is upper case', () => {
    expect(loginHash('admin')).toBe('D033E22AE348AEB5660FC2140AEC35850C4DA997');
  });
});
