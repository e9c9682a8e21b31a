import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { loadPlan } from './runBook';
import { createRunStore } from './runStore';

// An in-memory localStorage, as a browser origin keeps it.
function memoryStorage(): Storage {
  const m = new Map<string, string>();
  return {
    getItem: (k) => m.get(k) ?? null,
    setItem: (k, v) => void m.set(k, v),
    removeItem: (k) => void m.delete(k),
    clear: () => m.clear(),
    key: (i) => [...m.keys()][i] ?? null,
    get length() {
      return m.size;
    },
  };
}

describe('a run keeps its plan where a reload finds it', () => {
  beforeEach(() => vi.stubGlobal('localStorage', memoryStorage()));
  afterEach(() => vi.unstubAllGlobals());

  const calls = (ends: Record<string, string>, onStart: (code: string) => void = () => {}) => ({
    start: async (c: string) => {
      onStart(c);
      return ends[c] === 'refused' ? { success: false, message: 'ditolak' } : { success: true, message: 'dimulai' };
    },
    progress: async (c: string) => ({ status: ends[c], progress: 100, message: `${c} ${ends[c]}` }),
    stop: async () => {},
    sleep: async () => {},
  });

  it('records each code as it starts; a plan cut short stays, a whole one is dropped', async () => {
    const store = createRunStore('lapbul');
    let seen: string[] = [];
    await store.startRun(['01', '02', '03'], calls({ '01': 'done', '02': 'done', '03': 'done' }, () => {
      seen = loadPlan('lapbul', '202402_0')?.started ?? [];
    }), '202402_0', 'Februari 2024');
    // At each start the plan held the codes started before it.
    expect(seen).toEqual(['01', '02']);
    expect(loadPlan('lapbul', '202402_0')).toBeNull();

    await store.startRun(['01', '02', '03'], calls({ '01': 'done', '02': 'refused', '03': 'done' }), '202402_0', 'Februari 2024',
      (code, failed) => code === '03' && failed === '02');
    expect(loadPlan('lapbul', '202402_0')).toMatchObject({ codes: ['01', '02', '03'], started: ['01'] });
    // Continuing keeps the plan's codes and adds what it starts.
    await store.startRun(['02'], calls({ '02': 'error' }), '202402_0', 'Februari 2024', undefined, true);
    expect(loadPlan('lapbul', '202402_0')).toMatchObject({ codes: ['01', '02', '03'], started: ['01', '02'] });
    store.clearRun();
    expect(loadPlan('lapbul', '202402_0')).toBeNull();
  });

  it('a store without a scope keeps nothing', async () => {
    const store = createRunStore();
    await store.startRun(['01'], calls({ '01': 'error' }), '202402_0', 'Februari 2024');
    expect(localStorage.length).toBe(0);
  });
});
