import { afterEach, describe, expect, it, vi } from 'vitest';
import { lunasDates } from './Runner';
import { runCodes, SEGMENTS, segmentSource } from './api';
import { currentRun, startRun } from './runStore';

describe('lunasDates', () => {
  it.each([
    ['20240101_20240131_LUNAS', { tglLunasMulai: '2024-01-01', tglLunasSelesai: '2024-01-31' }],
    ['202401_LUNAS', {}],
    ['20240101_LUNAS', {}],
    ['202401_0', {}],
  ])('%s', (prefix, want) => expect(lunasDates(prefix)).toEqual(want));
});

describe('segmentSource', () => {
  const calls: { url: string; method: string; body: unknown }[] = [];
  afterEach(() => {
    calls.length = 0;
    vi.unstubAllGlobals();
  });
  function stub(reply: unknown) {
    const store = new Map<string, string>();
    vi.stubGlobal('sessionStorage', { getItem: (k: string) => store.get(k) ?? null, setItem: (k: string, v: string) => store.set(k, v), removeItem: (k: string) => store.delete(k) });
    vi.stubGlobal('fetch', async (url: string, init: RequestInit) => {
      calls.push({ url, method: init.method ?? 'GET', body: init.body ? JSON.parse(String(init.body)) : null });
      return new Response(JSON.stringify(reply), { status: 200, headers: { 'Content-Type': 'application/json' } });
    });
  }
  const f02 = SEGMENTS.find((s) => s.key === 'f02')!;

  it('asks the routes for page - 1 (they count from 0)', async () => {
    stub({ success: true, rows: [], total: 0, columns: [] });
    await segmentSource(f02, '202401_0').fetchPage(1, 20, {});
    expect(calls[0].url).toContain('page=0');
  });

  it('saves and deletes by the key columns of the row as read', async () => {
    stub({ success: true, mode: 'update', message: 'Data berhasil dihapus' });
    const current = { id: 7, no_rekening: 'A1', sequence_joint_account: '2', baki_debet: 5 };
    const src = segmentSource(f02, '202401_0');
    await src.save!({ id: 7, baki_debet: 9 }, current);
    await src.remove!(7, current);
    expect(calls[0].body).toEqual({ baki_debet: 9, no_rekening: 'A1', sequence_joint_account: '2', prefixTable: '202401_0' });
    expect(calls[1]).toMatchObject({ method: 'DELETE', body: { no_rekening: 'A1', sequence_joint_account: '2', prefixTable: '202401_0' } });
  });
});

describe('runCodes', () => {
  it.each([
    [true, true, ['tableprep', 'updatedefault', 'perhitunganslik', 'updatedata']],
    [true, false, ['tableprep', 'perhitunganslik', 'updatedata']],
    [false, true, ['tableprep', 'perhitunganslik', 'updatedata']],
    [false, false, ['tableprep', 'perhitunganslik', 'updatedata']],
  ])('admin %s, default job %s', (admin, withDefault, want) => expect(runCodes(admin, withDefault)).toEqual(want));
});

describe('startRun', () => {
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  it('starts the jobs in order; a refused start shows the server message and skips the rest', async () => {
    vi.useFakeTimers();
    vi.stubGlobal('sessionStorage', { getItem: () => null, setItem: () => {}, removeItem: () => {} });
    const calls: string[] = [];
    vi.stubGlobal('fetch', async (url: string, init: RequestInit) => {
      calls.push(`${init.method} ${url}`);
      const json = (status: number, body: unknown) =>
        new Response(JSON.stringify(body), { status, headers: { 'Content-Type': 'application/json' } });
      if (url.includes('/tableprep/hitung')) return json(200, { success: true, message: 'Persiapan tabel dimulai.' });
      if (url.includes('/tableprep/progress')) return json(200, { status: 'done', progress: 100, message: 'Selesai' });
      return json(403, { responseCode: '01', responseMessage: 'Akses ditolak: hanya administrator' });
    });
    const run = startRun(runCodes(true, true), { periode: '202402', prefixTable: '202402_0' }, 'SLIK FEBRUARI');
    await vi.runAllTimersAsync();
    await run;
    expect(calls).toEqual([
      'POST /api/slik/hitung/tableprep/hitung?periode=202402&prefixTable=202402_0&lanjut=updatedefault%2Cperhitunganslik%2Cupdatedata',
      'GET /api/slik/hitung/tableprep/progress?prefixTable=202402_0',
      'POST /api/slik/hitung/updatedefault/hitung?periode=202402&prefixTable=202402_0&lanjut=perhitunganslik%2Cupdatedata',
    ]);
    expect(currentRun()?.steps.map((s) => [s.code, s.state, s.message])).toEqual([
      ['tableprep', 'done', 'Selesai'],
      ['updatedefault', 'error', 'Akses ditolak: hanya administrator'],
      ['perhitunganslik', 'skipped', 'Dilewati: bergantung pada updatedefault yang gagal'],
      ['updatedata', 'skipped', 'Dilewati: bergantung pada updatedefault yang gagal'],
    ]);
  });
});
