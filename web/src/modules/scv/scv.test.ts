import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { POLL_MS } from '../../lib/jobSequence';
import { createPeriodRunStore } from '../../lib/runStore';
import { endRun, jobProgress, runCodes, startJob, stopJob } from './api';
import { placeholderWarning } from './ParticipantCode';

describe('runCodes', () => {
  it.each([
    [['DN', 'DK', 'DS'], ['DN', 'DK', 'DS', 'updateData']],
    [['DS', 'DN'], ['DN', 'DS', 'updateData']],
    [['DK', 'updateData'], ['DK', 'updateData']],
    [[], ['updateData']],
  ])('%j → %j', (picked, want) => expect(runCodes(picked)).toEqual(want));
});

describe('the participant-code warning', () => {
  it('sends the administrator to the settings and a clerk to the administrator', () => {
    expect(placeholderWarning(true)).toMatch(/SCV LPS → Pengaturan/);
    const clerk = placeholderWarning(false);
    expect(clerk).toMatch(/Minta administrator/);
    expect(clerk).toMatch(/SCV_KODE_KEPESERTAAN_LPS/);
    expect(clerk).not.toMatch(/Pengaturan/);
  });
});

// A fake server for the job routes: each code answers its scripted progress states in turn.
describe('an SCV run against the job routes', () => {
  let calls: string[];
  let script: Record<string, { status: string; progress: number; message: string }[]>;
  let refuse: Record<string, string>;
  beforeEach(() => {
    calls = [];
    refuse = {};
    vi.useFakeTimers();
    vi.stubGlobal('sessionStorage', { getItem: () => null, setItem: () => {}, removeItem: () => {} });
    vi.stubGlobal('fetch', async (url: string, init: RequestInit) => {
      const method = init.method ?? 'GET';
      calls.push(`${method} ${url}`);
      if (url.startsWith('/api/scv/hitung/runs/end'))
        return new Response(JSON.stringify({ success: true, message: 'ok' }), { status: 200, headers: { 'Content-Type': 'application/json' } });
      const m = /\/api\/scv\/hitung\/([^/]+)\/(hitung|progress|stop)/.exec(url)!;
      const [code, op] = [decodeURIComponent(m[1]), m[2]];
      let body: unknown;
      if (op === 'hitung')
        body = refuse[code] ? { success: false, message: refuse[code] }
          : { success: true, message: `Worker Form ${code} dimulai.`, proses: 'p1' };
      else if (op === 'stop') {
        script[code] = [{ status: 'stopped', progress: 100, message: '⏹️ Proses dihentikan oleh pengguna.' }];
        body = { success: true, message: `Proses Form ${code} dihentikan.` };
      } else {
        const list = script[code];
        body = list.length > 1 ? list.shift() : list[0];
      }
      return new Response(JSON.stringify(body), { status: 200, headers: { 'Content-Type': 'application/json' } });
    });
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  async function run(store: ReturnType<typeof createPeriodRunStore>, codes: string[], during?: () => void) {
    const done = store.startRun(codes, '202401', '202401_0', 'SCV Januari 2024');
    for (let i = 0; i < 40 && store.getRun()?.running; i++) {
      await vi.advanceTimersByTimeAsync(POLL_MS);
      during?.();
    }
    await done;
    return store.getRun()!;
  }
  const done = (message = '') => [{ status: 'done', progress: 100, message }];

  it('starts each task after the previous one is done, with the period and prefix, updateData last', async () => {
    script = {
      DN: [{ status: 'processing', progress: 40, message: '' }, ...done('✅ Selesai! 3 nasabah disimpan.')],
      DS: done(),
      updateData: done(),
    };
    const store = createPeriodRunStore({ startJob, jobProgress, stopJob, endRun });
    const r = await run(store, runCodes(['DS', 'DN']));
    expect(r.steps.map((s) => [s.code, s.state])).toEqual([['DN', 'done'], ['DS', 'done'], ['updateData', 'done']]);
    expect(r.steps[0].message).toBe('✅ Selesai! 3 nasabah disimpan.');
    expect(calls.filter((c) => c.startsWith('POST'))).toEqual([
      // Each start names the tasks the run starts after it, and the later ones the run the first began.
      'POST /api/scv/hitung/DN/hitung?periode=202401&prefixTable=202401_0&lanjut=DS%2CupdateData',
      'POST /api/scv/hitung/DS/hitung?periode=202401&prefixTable=202401_0&lanjut=updateData&proses=p1',
      'POST /api/scv/hitung/updateData/hitung?periode=202401&prefixTable=202401_0&proses=p1',
      'POST /api/scv/hitung/runs/end?prefixTable=202401_0&proses=p1&sebab=selesai',
    ]);
    // Each poll says the run's page is there, and is held until the task ends.
    expect(calls).toContain('GET /api/scv/hitung/updateData/progress?prefixTable=202401_0&proses=p1&tunggu=1500');
  });

  it('a failed task shows the server error and leaves out updateData', async () => {
    script = { DN: done(), DK: [{ status: 'error', progress: 100, message: 'Table tidak ditemukan' }], updateData: done() };
    const store = createPeriodRunStore({ startJob, jobProgress, stopJob, endRun });
    const r = await run(store, runCodes(['DN', 'DK']));
    expect(r.steps.map((s) => s.state)).toEqual(['done', 'error', 'skipped']);
    expect(r.steps[1].message).toBe('Table tidak ditemukan');
    expect(calls.some((c) => c.includes('/updateData/hitung'))).toBe(false);
  });

  it('a refused start is shown with the server message', async () => {
    script = { DN: done(), updateData: done() };
    refuse.DN = '⚠️ Form DN sedang berjalan.';
    const store = createPeriodRunStore({ startJob, jobProgress, stopJob, endRun });
    const r = await run(store, runCodes(['DN']));
    expect(r.steps[0]).toMatchObject({ state: 'error', message: '⚠️ Form DN sedang berjalan.' });
    expect(r.steps[1].state).toBe('skipped');
  });

  it('stop posts the stop route of the task in progress and skips the rest', async () => {
    script = { DN: [{ status: 'processing', progress: 10, message: '' }], DK: done(), updateData: done() };
    const store = createPeriodRunStore({ startJob, jobProgress, stopJob, endRun });
    const r = await run(store, runCodes(['DN', 'DK']), () => store.requestStop());
    expect(calls).toContain('POST /api/scv/hitung/DN/stop');
    expect(r.steps.map((s) => s.state)).toEqual(['stopped', 'notrun', 'notrun']);
    expect(r.steps[0].message).toBe('⏹️ Proses dihentikan oleh pengguna.');
    // A finished run can be closed; a second start is possible afterwards.
    store.clearRun();
    expect(store.getRun()).toBeNull();
  });
});
