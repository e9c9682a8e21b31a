// A download whose export waits on the server for its turn says so on the page
// that asked: after a short moment without an answer, the page asks the server
// about the download by its own id and shows the server's words until the turn
// comes or the download ends.
import { notifications } from '@mantine/notifications';

// The header a download names itself by.
export const DOWNLOAD_ID_HEADER = 'X-Unduhan-Id';
export const WAIT_TITLE = 'Unduhan — Menunggu giliran…';

// A download that answers within this moment is never asked about.
export const FIRST_ASK_MS = 1500;
export const ASK_EVERY_MS = 2000;

export interface DownloadWait {
  menunggu: boolean;
  keterangan: string;
}

// A fresh id per download: 16 random bytes, hex. Pages served over plain HTTP
// on the bank's network have no crypto.randomUUID (secure contexts only).
export function newDownloadId(): string {
  const bytes = new Uint8Array(16);
  crypto.getRandomValues(bytes);
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}

// Watches the download `id` through `ask` until the returned function is called.
export function watchDownloadTurn(id: string, ask: (id: string) => Promise<DownloadWait>): () => void {
  const notice = `unduhan-${id}`;
  let ended = false;
  let shown = false;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const hide = () => {
    if (shown) notifications.hide(notice);
    shown = false;
  };
  const tick = async () => {
    let wait: DownloadWait | null = null;
    try {
      wait = await ask(id);
    } catch {
      // The question failing changes nothing for the download, whose own
      // outcome the page reports; the next tick asks again.
    }
    if (ended) return;
    if (wait?.menunggu) {
      const props = { id: notice, title: WAIT_TITLE, message: wait.keterangan, loading: true, autoClose: false as const, withCloseButton: false };
      if (shown) notifications.update(props);
      else notifications.show(props);
      shown = true;
    } else if (wait) {
      hide();
    }
    timer = setTimeout(tick, ASK_EVERY_MS);
  };
  timer = setTimeout(tick, FIRST_ASK_MS);
  return () => {
    ended = true;
    clearTimeout(timer);
    hide();
  };
}
