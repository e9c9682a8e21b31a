import { describe, expect, it } from 'vitest';
import { ApiError, NetworkError } from '../api/client';
import type { JobProgress } from '../api/types';
import {
  isWarning, POLL_MS, RECONNECT_MS, RECONNECTING, runSequence, summarize, UNREACHABLE_STEP, type JobDriver, type RunControl,
} from './jobSequence';

// A fake server: each code answers a scripted list of progress states.
function fakeDriver(script: Record<string, JobProgress[]>, refuse: string[] = [], control?: RunControl, stopAt?: string) {
  const calls: string[] = [];
  const sleeps: number[] = [];
  const driver: JobDriver = {
    async start(code) {
      calls.push(`start ${code}`);
      if (refuse.includes(code)) return { success: false, message: `⚠️ Form ${code} sedang berjalan.` };
      return { success: true, message: `Worker Form ${code} dimulai.` };
    },
    async progress(code) {
      calls.push(`progress ${code}`);
      if (control && code === stopAt) control.stopRequested = true;
      const list = script[code];
      return list.length > 1 ? list.shift()! : list[0];
    },
    async stop(code) {
      calls.push(`stop ${code}`);
      script[code] = [{ status: 'stopped', progress: 100, message: '🛑 Proses dihentikan pengguna' }];
    },
    async sleep(ms) {
      sleeps.push(ms);
    },
  };
  return { driver, calls, sleeps };
}

const p = (status: string, progress: number, message = ''): JobProgress => ({ status, progress, message });

describe('runSequence', () => {
  it('starts the next form only after the previous ended done, polling every 1.5 s', async () => {
    const { driver, calls, sleeps } = fakeDriver({
      '01': [p('processing', 10), p('processing', 60), p('done', 100, '✅ Form 01 selesai')],
      '02': [p('done', 100)],
    });
    const steps = await runSequence(['01', '02'], driver, { stopRequested: false }, () => {});
    expect(calls).toEqual(['start 01', 'progress 01', 'progress 01', 'progress 01', 'start 02', 'progress 02']);
    expect(new Set(sleeps)).toEqual(new Set([POLL_MS]));
    expect(steps.map((s) => s.state)).toEqual(['done', 'done']);
    expect(steps[0].message).toBe('✅ Form 01 selesai');
  });

  it.each([
    ['error', '❌ Error: worker tidak ditemukan untuk Form 02'],
    ['stopped', '🛑 Proses dihentikan'],
  ])('a form that ends %s ends the run: the rest is skipped or, after a stop, not run', async (status, message) => {
    const { driver, calls } = fakeDriver({ '01': [p('done', 100)], '02': [p(status, 100, message)], '03': [p('done', 100)] });
    const steps = await runSequence(['01', '02', '03'], driver, { stopRequested: false }, () => {});
    expect(steps.map((s) => s.state)).toEqual(['done', status, status === 'stopped' ? 'notrun' : 'skipped']);
    expect(steps[1].message).toBe(message);
    expect(calls).not.toContain('start 03');
    // A form a user stopped, here or from another page, is not counted as failed.
    const { failed, stopped } = summarize(steps);
    expect([failed, stopped]).toEqual(status === 'stopped' ? [[], ['02']] : [['02'], []]);
  });

  it('a refused start is an error with the server message', async () => {
    const { driver } = fakeDriver({ '06': [p('done', 100)], '07': [p('done', 100)] }, ['06']);
    const steps = await runSequence(['06', '07'], driver, { stopRequested: false }, () => {});
    expect(steps[0]).toMatchObject({ state: 'error', message: '⚠️ Form 06 sedang berjalan.' });
    expect(steps[1].state).toBe('skipped');
  });

  it('a start refused because another page stopped the run ends it, naming who, with no form failed', async () => {
    const { driver, calls } = fakeDriver({ '01': [p('done', 100)], '02': [p('done', 100)], '03': [p('done', 100)] });
    const start = driver.start.bind(driver);
    driver.start = async (code, next) => code === '02'
      ? { success: false, berakhir: true, stoppedBy: 'STAF', message: '🛑 Proses dihentikan oleh STAF sebelum Form 02' }
      : start(code, next);
    const control: RunControl = { stopRequested: false };
    const steps = await runSequence(['01', '02', '03'], driver, control, () => {});
    expect(steps.map((s) => s.state)).toEqual(['done', 'notrun', 'notrun']);
    expect(steps[1].message).toBe('🛑 Proses dihentikan oleh STAF sebelum Form 02');
    expect(steps[2].message).toBe('Tidak dijalankan: proses dihentikan oleh STAF');
    expect(control.stopped).toEqual({ by: 'STAF', message: '🛑 Proses dihentikan oleh STAF sebelum Form 02' });
    expect(summarize(steps).failed).toEqual([]);
    expect(calls).not.toContain('start 03');
  });

  it('the stop button stops the running form on the server and ends the run', async () => {
    const control: RunControl = { stopRequested: false };
    const { driver, calls } = fakeDriver({ '01': [p('processing', 20)], '02': [p('done', 100)] }, [], control, '01');
    const steps = await runSequence(['01', '02'], driver, control, () => {});
    expect(calls).toContain('stop 01');
    expect(steps.map((s) => s.state)).toEqual(['stopped', 'notrun']);
  });

  it.each([
    ['idle', 'Idle', '🛑 Proses dihentikan'],
    ['idle', 'Laporan LAPBUL Januari 2024 sedang dihapus: proses tidak dapat dimulai',
      'Laporan LAPBUL Januari 2024 sedang dihapus: proses tidak dapat dimulai'],
  ])('a stopped form the server answers %s for stops the polling: the run ends', async (status, said, shown) => {
    const control: RunControl = { stopRequested: false };
    const { driver, calls } = fakeDriver({ '01': [p('processing', 20)], '02': [p('done', 100)] }, [], control, '01');
    driver.stop = async (code) => {
      calls.push(`stop ${code}`);
    };
    let polls = 0;
    const progress = driver.progress.bind(driver);
    driver.progress = async (code) => {
      // A page that kept asking would never get past this.
      if (++polls > 20) throw new Error('the page kept polling');
      return calls.includes('stop 01') ? p(status, 0, said) : progress(code);
    };
    const steps = await runSequence(['01', '02'], driver, control, () => {});
    expect(polls).toBe(2);
    expect(steps.map((s) => s.state)).toEqual(['stopped', 'notrun']);
    expect(steps[0].message).toBe(shown);
    expect(calls).not.toContain('start 02');
  });

  it('a failing progress call ends the form as an error', async () => {
    const { driver } = fakeDriver({ '01': [p('done', 100)] });
    driver.progress = async () => {
      throw new Error('koneksi terputus');
    };
    const steps = await runSequence(['01', '02'], driver, { stopRequested: false }, () => {});
    expect(steps.map((s) => s.state)).toEqual(['error', 'skipped']);
    expect(steps[0].message).toBe('koneksi terputus');
  });

  it('a server that holds each poll until the job ends is asked again at once: the next form starts as the last ends', async () => {
    const { driver, calls, sleeps } = fakeDriver({ '01': [p('processing', 50), p('done', 100)], '02': [p('done', 100)] });
    driver.waits = true;
    // The first answer came back without waiting: the page waits before asking again.
    const held = driver.progress;
    let asked = 0;
    const t0 = Date.now();
    driver.progress = async (code) => {
      asked++;
      if (asked === 2) while (Date.now() - t0 < 300) await new Promise((r) => setTimeout(r, 20));
      return held(code);
    };
    const steps = await runSequence(['01', '02'], driver, { stopRequested: false }, () => {});
    expect(steps.map((s) => s.state)).toEqual(['done', 'done']);
    expect(calls).toEqual(['start 01', 'progress 01', 'progress 01', 'start 02', 'progress 02']);
    expect(sleeps).toEqual([POLL_MS]);
  });

  it('a run the server ended (its page was judged gone) starts nothing more', async () => {
    const { driver, calls } = fakeDriver({ '01': [p('done', 100)], '02': [p('done', 100)], '03': [p('done', 100)] });
    driver.start = async (code) => {
      calls.push(`start ${code}`);
      return code === '02'
        ? { success: false, message: 'Proses ini sudah berakhir: 🛑 Proses dihentikan: halaman proses ditutup', berakhir: true }
        : { success: true, message: 'dimulai' };
    };
    const steps = await runSequence(['01', '02', '03'], driver, { stopRequested: false }, () => {});
    expect(steps.map((s) => s.state)).toEqual(['done', 'notrun', 'notrun']);
    expect(steps[1].message).toMatch(/halaman proses ditutup/);
    expect(calls).not.toContain('start 03');
  });

  it('a page going away while it starts a form starts nothing after it, nor stops it', async () => {
    const control: RunControl = { stopRequested: false };
    const { driver, calls } = fakeDriver({ '01': [p('done', 100)], '02': [p('done', 100)], '03': [p('done', 100)] });
    // The reload cuts the start of 02: its request fails as the page leaves.
    driver.start = async (code) => {
      calls.push(`start ${code}`);
      if (code !== '02') return { success: true, message: 'dimulai' };
      control.leaving = true;
      throw new Error('Failed to fetch');
    };
    const steps = await runSequence(['01', '02', '03'], driver, control, () => {});
    expect(calls).not.toContain('start 03');
    expect(calls.some((c) => c.startsWith('stop'))).toBe(false);
    expect(steps[2].state).toBe('notrun');
  });

  it('a failed form skips only the forms that depend on it; the others still run', async () => {
    const { driver, calls } = fakeDriver({
      '06': [p('error', 100, '❌ Error: tabel tidak ada')],
      '061': [p('done', 100)],
      '11': [p('done', 100, '✅ Form 11 selesai (0 baris)')],
      updateData: [p('done', 100)],
    });
    const depends = (code: string, failed: string) => code === 'updateData' || (code === '061' && failed === '06');
    const steps = await runSequence(['06', '061', '11', 'updateData'], driver, { stopRequested: false }, () => {}, depends);
    expect(steps.map((s) => s.state)).toEqual(['error', 'skipped', 'done', 'skipped']);
    expect(calls).toContain('start 11');
    expect(calls).not.toContain('start 061');
    expect(steps[1].message).toContain('06');
    expect(summarize(steps)).toEqual({ failed: ['06'], stopped: [], skipped: ['061', 'updateData'], notRun: [], warned: ['11'] });
  });

  it.each([
    ['✅ Form 05 selesai (tidak ada data).', true],
    ['✅ Form 17 selesai dihitung (0 baris).', true],
    ['✅ Form 17 selesai dihitung (10 baris).', false],
    ['⚠️ nilai dipotong', true],
    ['✅ Form 01 selesai', false],
  ])('done with %s is a warning: %s', (message, want) => {
    expect(isWarning({ state: 'done', message })).toBe(want);
  });
});

describe('runSequence through a loss of the line', () => {
  // A fake clock that the run's pauses move on, and a line that drops for `downFor` ms from the `at`-th call.
  function flakyDriver(downFor: number, at: { call: number; kind: 'start' | 'progress' }, startedOnServer = true) {
    const { driver, calls } = fakeDriver({ '01': [p('processing', 40), p('done', 100, '✅ Form 01 selesai')], '02': [p('done', 100)] });
    let now = 0;
    let down: { until: number } | null = null;
    let count = 0;
    const base = { start: driver.start, progress: driver.progress };
    const lineDrops = (kind: 'start' | 'progress') => {
      if (kind === at.kind && ++count === at.call) down = { until: now + downFor };
      if (down && now < down.until) return true;
      return false;
    };
    driver.now = () => now;
    driver.sleep = async (ms) => {
      now += ms;
    };
    driver.start = async (code, next) => {
      if (lineDrops('start')) {
        // The request reached the server; its answer was lost.
        if (startedOnServer) await base.start(code, next);
        throw new NetworkError();
      }
      return base.start(code, next);
    };
    driver.progress = async (code) => {
      if (lineDrops('progress')) throw new NetworkError();
      return base.progress(code);
    };
    driver.started = async (code) => {
      if (down && now < down.until) throw new NetworkError();
      calls.push(`started? ${code}`);
      return startedOnServer;
    };
    return { driver, calls };
  }

  it('polls quietly through 20 s without the line and ends every form as the server ended it', async () => {
    const { driver, calls } = flakyDriver(20_000, { call: 1, kind: 'progress' });
    const seen: string[] = [];
    const steps = await runSequence(['01', '02'], driver, { stopRequested: false }, (s) => seen.push(s[0].message));
    expect(steps.map((s) => s.state)).toEqual(['done', 'done']);
    expect(seen).toContain(RECONNECTING);
    expect(calls.filter((c) => c === 'start 01')).toHaveLength(1);
  });

  it.each([true, false])('a start whose answer was lost is asked about, so the server begins it once (it had: %s)', async (startedOnServer) => {
    const { driver, calls } = flakyDriver(5_000, { call: 1, kind: 'start' }, startedOnServer);
    const steps = await runSequence(['01', '02'], driver, { stopRequested: false }, () => {});
    expect(steps.map((s) => s.state)).toEqual(['done', 'done']);
    expect(calls.filter((c) => c === 'start 01')).toHaveLength(1);
    expect(calls).toContain('started? 01');
  });

  it('a line down for more than a minute leaves the run to the server, marking nothing done or failed after it', async () => {
    const { driver } = flakyDriver(RECONNECT_MS + 10_000, { call: 1, kind: 'progress' });
    const control: RunControl = { stopRequested: false };
    const steps = await runSequence(['01', '02'], driver, control, () => {});
    expect(steps.map((s) => s.state)).toEqual(['error', 'notrun']);
    expect(steps[0].message).toBe(UNREACHABLE_STEP);
    expect(control.unreachable).toBe(true);
  });

  it('a refusal the server answered is not asked again', async () => {
    const { driver, calls } = fakeDriver({ '01': [p('done', 100)] });
    driver.progress = async (code) => {
      calls.push(`progress ${code}`);
      throw new ApiError('Gagal membaca progres', 500);
    };
    const steps = await runSequence(['01'], driver, { stopRequested: false }, () => {});
    expect(steps[0]).toMatchObject({ state: 'error', message: 'Gagal membaca progres' });
    expect(calls.filter((c) => c === 'progress 01')).toHaveLength(1);
  });
});
