// Whether the server answers this page. A request that never reached it (the
// line dropped, the server is stopped) marks it unreachable; while it is, the
// page is told so and a light probe asks again until any answer comes back.
import { useSyncExternalStore } from 'react';

export const UNREACHABLE = 'Server tidak dapat dihubungi';

const PROBE_MS = 3000;
let down = false;
let probe: ReturnType<typeof setTimeout> | null = null;
const listeners = new Set<() => void>();
const backListeners = new Set<() => void>();

function set(next: boolean) {
  if (down === next) return;
  down = next;
  listeners.forEach((l) => l());
  if (!down) backListeners.forEach((l) => l());
}

export function serverDown(): boolean {
  return down;
}

export function markReachable(): void {
  if (probe) clearTimeout(probe);
  probe = null;
  set(false);
}

// `ask` answers once the server gave any HTTP answer; the default asks the open health route.
export function markUnreachable(ask: () => Promise<unknown> = askHealth): void {
  set(true);
  if (probe || typeof window === 'undefined') return;
  const again = () => {
    probe = setTimeout(async () => {
      try {
        await ask();
        markReachable();
      } catch {
        if (down) again();
      }
    }, PROBE_MS);
  };
  again();
}

// Any status counts: a 503 of a database down still comes from a running server.
async function askHealth(): Promise<unknown> {
  return fetch('/api/health', { cache: 'no-store', signal: AbortSignal.timeout(PROBE_MS) });
}

// Called each time the server answers again after it could not be reached.
export function onReachableAgain(l: () => void): () => void {
  backListeners.add(l);
  return () => {
    backListeners.delete(l);
  };
}

export function useServerDown(): boolean {
  return useSyncExternalStore(
    (l) => {
      listeners.add(l);
      return () => {
        listeners.delete(l);
      };
    },
    () => down,
  );
}
