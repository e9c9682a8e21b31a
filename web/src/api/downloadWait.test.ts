import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const shown: Array<Record<string, unknown>> = [];
const hidden: string[] = [];
vi.mock('@mantine/notifications', () => ({
  notifications: {
    show: (p: Record<string, unknown>) => void shown.push({ ...p, how: 'show' }),
    update: (p: Record<string, unknown>) => void shown.push({ ...p, how: 'update' }),
    hide: (id: string) => void hidden.push(id),
  },
}));

const { ASK_EVERY_MS, FIRST_ASK_MS, newDownloadId, WAIT_TITLE, watchDownloadTurn } = await import('./downloadWait');

const waiting = (keterangan: string) => ({ menunggu: true, keterangan });
const notWaiting = { menunggu: false, keterangan: '' };

describe('a download waiting for its turn', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    shown.length = 0;
    hidden.length = 0;
  });
  afterEach(() => vi.useRealTimers());

  it('is never asked about when it answers within the first moment', async () => {
    const ask = vi.fn(async () => waiting('x'));
    const end = watchDownloadTurn('abcdef0123456789', ask);
    await vi.advanceTimersByTimeAsync(FIRST_ASK_MS - 1);
    end();
    await vi.advanceTimersByTimeAsync(10 * ASK_EVERY_MS);
    expect(ask).not.toHaveBeenCalled();
    expect(shown).toEqual([]);
    expect(hidden).toEqual([]);
  });

  it('shows the server words while it waits and hides them when the turn comes', async () => {
    const answers = [waiting('Urutan ke-2 dalam antrean ekspor'), waiting('Urutan ke-1 dalam antrean ekspor'), notWaiting];
    const ask = vi.fn(async (id: string) => {
      expect(id).toBe('abcdef0123456789');
      return answers.shift() ?? notWaiting;
    });
    const end = watchDownloadTurn('abcdef0123456789', ask);
    await vi.advanceTimersByTimeAsync(FIRST_ASK_MS);
    expect(shown).toEqual([
      expect.objectContaining({ how: 'show', id: 'unduhan-abcdef0123456789', title: WAIT_TITLE, message: 'Urutan ke-2 dalam antrean ekspor' }),
    ]);
    await vi.advanceTimersByTimeAsync(ASK_EVERY_MS);
    expect(shown[1]).toEqual(expect.objectContaining({ how: 'update', message: 'Urutan ke-1 dalam antrean ekspor' }));
    await vi.advanceTimersByTimeAsync(ASK_EVERY_MS);
    expect(hidden).toEqual(['unduhan-abcdef0123456789']);
    end();
    expect(hidden).toEqual(['unduhan-abcdef0123456789']);
  });

  it('goes away when the download ends while it waits, and a failed question does not end the watch', async () => {
    const ask = vi.fn().mockRejectedValueOnce(new Error('Server tidak dapat dihubungi')).mockResolvedValue(waiting('menunggu'));
    const end = watchDownloadTurn('abcdef0123456789', ask);
    await vi.advanceTimersByTimeAsync(FIRST_ASK_MS);
    expect(shown).toEqual([]);
    await vi.advanceTimersByTimeAsync(ASK_EVERY_MS);
    expect(shown).toHaveLength(1);
    end();
    expect(hidden).toEqual(['unduhan-abcdef0123456789']);
    await vi.advanceTimersByTimeAsync(10 * ASK_EVERY_MS);
    expect(ask).toHaveBeenCalledTimes(2);
  });

  it('takes a fresh id each time, one the server accepts', () => {
    const a = newDownloadId();
    expect(a).toMatch(/^[0-9a-f]{32}$/);
    expect(newDownloadId()).not.toBe(a);
  });
});
