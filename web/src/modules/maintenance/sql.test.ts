import { describe, expect, it } from 'vitest';
import { changedDatabase, consoleError, isRead, resultColumns, selectNames } from './SqlAnalyzer';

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

describe('SQL analyzer texts', () => {
  it.each([
    ['UPDATE bank_pelaporan.t SET a = 1', 'bank_pelaporan'],
    ['update `bank_pelaporan`.`202401_0_lbi_2018_01` set a = 1', 'bank_pelaporan'],
    ['INSERT INTO sysdb.t VALUES (1)', 'sysdb'],
    ['DELETE FROM x.t WHERE id = 1', 'x'],
    ['TRUNCATE TABLE x.t', 'x'],
    ['UPDATE t SET a = 1', 'bank'],
    ['DELETE FROM t WHERE b = 1.5', 'bank'],
  ])('%s changes %s', (q, db) => {
    expect(changedDatabase(q, 'bank')).toBe(db);
  });
  it('says MariaDB\'s refusal in Indonesian first, its own words after', () => {
    const syntax = consoleError("Terjadi kesalahan: Error 1064 (42000): You have an error in your SQL syntax; check the manual near 'FRM t' at line 1");
    expect(syntax).toBe("Pernyataan SQL tidak dapat dibaca server: periksa penulisannya. Pesan server (kode 1064): You have an error in your SQL syntax; check the manual near 'FRM t' at line 1");
    expect(consoleError('Error 1105 (HY000): Unknown error')).toBe('Server database menolak pernyataan ini. Pesan server (kode 1105): Unknown error');
    expect(consoleError('Tabel sistem sys_daftar_user tidak diizinkan di konsol SQL')).toBe('Tabel sistem sys_daftar_user tidak diizinkan di konsol SQL');
  });
});
