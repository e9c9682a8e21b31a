import { describe, expect, it } from 'vitest';
import { isRead, resultColumns, selectNames } from './SqlAnalyzer';

describe('SQL analyzer columns', () => {
  it.each([
    ['SELECT b, a FROM t', ['b', 'a']],
    ['select t.zeta, `alpha` AS x, COUNT(*) n from t', ['zeta', 'x', 'n']],
    ['SELECT IF(a, 1, 2) AS c, b FROM t', ['c', 'b']],
    ['SHOW TABLES', []],
  ])('%s names %j', (q, want) => {
    expect(selectNames(q)).toEqual(want);
  });
  it('keeps the statement order of the reply keys, unknown keys last', () => {
    expect(resultColumns([{ a: 1, b: 2, z: 3 }], 'SELECT z, a FROM t')).toEqual(['z', 'a', 'b']);
    expect(resultColumns([{ a: 1, b: 2 }], 'SELECT * FROM t')).toEqual(['a', 'b']);
  });
  it('tells reads from changes', () => {
    expect(isRead('  select 1')).toBe(true);
    expect(isRead('SHOW TABLES')).toBe(true);
    expect(isRead('UPDATE t SET a = 1')).toBe(false);
    expect(isRead('SET autocommit = 0')).toBe(false);
    // As the server reads it: after comments and parentheses.
    expect(isRead('/* c */ SELECT SLEEP(70)')).toBe(true);
    expect(isRead('-- c\n(WITH x AS (SELECT 1) SELECT * FROM x)')).toBe(true);
    expect(isRead('# c\n((SELECT 1))')).toBe(true);
    expect(isRead('/* SELECT */ DELETE FROM t')).toBe(false);
    expect(isRead('-- SELECT 1')).toBe(false);
  });
});
