import { afterEach, describe, expect, it, vi } from 'vitest';
import { NetworkError } from '../api/client';
import type { ReportRuns } from './runBook';
import { createRunStore, type JobCalls } from './runStore';

describe('a run names itself to the server', () => {
  afterEach(() => vi.unstubAllGlobals());

  const calls = (ends: Record<string, string>, seen: string[]): JobCalls => ({
    start: async (c, next, run) => {
      seen.push(`start ${c} next=${next?.join(',') ?? ''} run=${run ?? ''}`);
      return ends[c] === 'refused' ? { success: false, message: 'ditolak' } : { success: true, message: 'dimulai', proses: 'r1' };
    },
    progress: async (c, run) => {
      seen.push(`progress ${c} run=${run ?? ''}`);
      return { status: ends[c], progress: 100, message: `${c} ${ends[c]}` };
    },
    stop: async () => {},
    end: async (run, why) => {
      seen.push(`end ${run} ${why}`);
    },
    sleep: async () => {},
  });

  it('goes on with the run its first start answered, and ends it once it started all it would', async () => {
    const store = createRunStore();
    const seen: string[] = [];
    await store.startRun(['01', '02', '03'], calls({ '01': 'done', '02': 'error', '03': 'done' }, seen), '202402_0',
      'Februari 2024', (code, failed) => code === '03' && failed === '02');
    expect(seen).toEqual([
      'start 01 next=02,03 run=', 'progress 01 run=r1', 'start 02 next=03 run=r1', 'progress 02 run=r1', 'end r1 selesai',
    ]);
    expect(store.getRun()?.steps.map((s) => s.state)).toEqual(['done', 'error', 'skipped']);
  });

  it('does not end the run as finished when a start got no answer', async () => {
    const store = createRunStore();
    const seen: string[] = [];
    const c = calls({ '01': 'done', '02': 'done' }, seen);
    const start = c.start;
    c.start = async (code, next, run) => {
      if (code === '02') throw new TypeError('Failed to fetch');
      return start(code, next, run);
    };
    await store.startRun(['01', '02'], c, '202402_0', 'Februari 2024');
    expect(seen.filter((s) => s.startsWith('end'))).toEqual([]);
    expect(store.getRun()?.steps.map((s) => s.state)).toEqual(['done', 'error']);
  });

  it('tells the server when its page goes away', async () => {
    const handlers: Record<string, () => void> = {};
    vi.stubGlobal('window', {
      addEventListener: (t: string, f: () => void) => void (handlers[t] = f),
      removeEventListener: (t: string) => void delete handlers[t],
    });
    const store = createRunStore();
    const seen: string[] = [];
    let release = () => {};
    const c = calls({ '01': 'done' }, seen);
    c.progress = (code) => new Promise((r) => (release = () => r({ status: 'done', progress: 100, message: code })));
    const running = store.startRun(['01', '02'], c, '202402_0', 'Februari 2024');
    await vi.waitFor(() => expect(seen).toContain('start 01 next=02 run='));
    handlers.pagehide();
    expect(seen).toContain('end r1 halaman');
    release();
    c.progress = async () => ({ status: 'done', progress: 100, message: '' });
    await running;
    // The page's end stands: the sequence cut by it does not end the run as finished.
    expect(seen.filter((s) => s.startsWith('end'))).toEqual(['end r1 halaman']);
    expect(handlers.pagehide).toBeUndefined();
  });

  it('asks before the page is left while the run goes on, and no longer after', async () => {
    const handlers: Record<string, (e?: unknown) => void> = {};
    vi.stubGlobal('window', {
      addEventListener: (t: string, f: () => void) => void (handlers[t] = f),
      removeEventListener: (t: string) => void delete handlers[t],
    });
    const store = createRunStore();
    let release: (() => void) | null = null;
    const c = calls({ '01': 'done' }, []);
    c.progress = (code) => new Promise((r) => (release = () => r({ status: 'done', progress: 100, message: code })));
    const running = store.startRun(['01'], c, '202402_0', 'Februari 2024');
    await vi.waitFor(() => expect(release).not.toBeNull());
    const asked = { preventDefault: vi.fn(), returnValue: undefined as unknown };
    handlers.beforeunload(asked);
    expect(asked.preventDefault).toHaveBeenCalled();
    release!();
    await running;
    expect(handlers.beforeunload).toBeUndefined();
  });

  it('goes on with the run the server began when its first start got no answer', async () => {
    const store = createRunStore();
    const seen: string[] = [];
    const c = calls({ '01': 'done', '02': 'done' }, seen);
    const start = c.start;
    let lost = true;
    c.start = async (code, next, run) => {
      const r = await start(code, next, run);
      if (lost) {
        lost = false;
        throw new NetworkError();
      }
      return r;
    };
    c.runs = async () => ({
      runs: [], notComputed: [],
      proses: { id: 'r1', startedBy: 'ADMIN', codes: ['01', '02'], started: ['01'], status: 'processing', message: '',
        startedAt: '', endedAt: null, stoppedBy: '' },
    } satisfies ReportRuns);
    await store.startRun(['01', '02'], c, '202402_0', 'Februari 2024');
    expect(seen).toEqual([
      'start 01 next=02 run=', 'progress 01 run=r1', 'start 02 next= run=r1', 'progress 02 run=r1', 'end r1 selesai',
    ]);
  });
});
