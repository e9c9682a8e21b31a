// The one way the UI talks to the server: adds the session token, turns a 401
// into a return to the login page and any refusal into an ApiError carrying the
// server's own message.
import { clearSession, getSession } from '../auth/session';
import { DOWNLOAD_ID_HEADER, type DownloadWait, newDownloadId, watchDownloadTurn } from './downloadWait';
import { markReachable, markUnreachable, UNREACHABLE } from './reachability';

export class ApiError extends Error {
  constructor(
    message: string,
    readonly status: number,
    readonly body?: unknown,
  ) {
    super(message);
  }
}

// A request that got no answer: the line dropped, the server is stopped, or
// its time limit passed. The server may or may not have acted on it.
export class NetworkError extends ApiError {
  constructor() {
    super(UNREACHABLE, 0);
  }
}

export function isNetworkError(err: unknown): err is NetworkError {
  return err instanceof NetworkError;
}

export type Query = Record<string, string | number | boolean | undefined | null>;

export interface RequestOptions {
  query?: Query;
  body?: unknown;
  form?: FormData;
  signal?: AbortSignal;
  // A download's reply headers, for what it says beside the file.
  onHeaders?: (h: Headers) => void;
  // Request headers of the call's own (the setup code of the first start).
  headers?: Record<string, string>;
  // Sent even while the page unloads (a run's page saying it goes away).
  keepalive?: boolean;
}

export function buildUrl(path: string, query?: Query): string {
  const qs = new URLSearchParams();
  for (const [k, v] of Object.entries(query ?? {})) {
    if (v !== undefined && v !== null && v !== '') qs.append(k, String(v));
  }
  const s = qs.toString();
  return s ? `${path}?${s}` : path;
}

// The server's message in any of its reply shapes.
export function messageOf(body: unknown, fallback = ''): string {
  if (body && typeof body === 'object') {
    const b = body as Record<string, unknown>;
    for (const k of ['responseMessage', 'message', 'error']) {
      const v = b[k];
      if (typeof v === 'string' && v) return v;
    }
  }
  if (typeof body === 'string' && body.trim()) return body.trim();
  return fallback;
}

// A report another user deleted is named as such, not by the server's
// refusal of its prefix.
export function failureOf(body: unknown, fallback = ''): string {
  const m = messageOf(body, fallback);
  return /prefix laporan \S+ tidak terdaftar/.test(m) ? 'Laporan ini telah dihapus' : m;
}

// A report marked sent ("Sudah Lapor") is changed only by a request that
// confirms it: the server refuses (409) naming the report, and the page asks
// the clerk before sending the request again with the confirmation.
export const CONFIRM_SENT_KEY = 'konfirmasiLapor';
type SentConfirmer = (message: string) => Promise<boolean>;
let sentConfirmer: SentConfirmer | null = null;
export function setSentConfirmer(ask: SentConfirmer | null) {
  sentConfirmer = ask;
}

// The prefix a refusal of a change to a sent report asks to be confirmed; null for any other reply.
export function sentPrefixOf(body: unknown): string | null {
  if (!body || typeof body !== 'object') return null;
  const b = body as Record<string, unknown>;
  const prefix = b[CONFIRM_SENT_KEY];
  return b.sudahLapor === true && typeof prefix === 'string' && prefix ? prefix : null;
}

// One confirmation covers the requests of one action (a text file's load
// empties and fills table after table): a report confirmed a moment ago is not
// asked about again.
const CONFIRM_SENT_MS = 60_000;
const confirmedAt = new Map<string, number>();

// The clerk agreed to change the sent report on the page's own question: the
// server's refusal that follows is answered without asking again.
export function confirmSent(prefix: string): void {
  confirmedAt.set(prefix, Date.now());
}

async function send(method: string, path: string, opts: RequestOptions = {}): Promise<Response> {
  const res = await sendOnce(method, path, opts);
  if (res.status !== 409 || !sentConfirmer || opts.query?.[CONFIRM_SENT_KEY]) return res;
  const parsed = await readBody(res.clone());
  const prefix = sentPrefixOf(parsed);
  if (!prefix) return res;
  const recent = Date.now() - (confirmedAt.get(prefix) ?? -Infinity) < CONFIRM_SENT_MS;
  if (!recent && !(await sentConfirmer(messageOf(parsed)))) return res;
  confirmedAt.set(prefix, Date.now());
  return sendOnce(method, path, { ...opts, query: { ...opts.query, [CONFIRM_SENT_KEY]: prefix } });
}

async function sendOnce(method: string, path: string, opts: RequestOptions = {}): Promise<Response> {
  const headers: Record<string, string> = { ...opts.headers };
  const session = getSession();
  if (session?.token) headers.Authorization = `Bearer ${session.token}`;
  let body: BodyInit | undefined;
  if (opts.form) body = opts.form;
  else if (opts.body !== undefined) {
    headers['Content-Type'] = 'application/json';
    body = JSON.stringify(opts.body);
  }
  let res: Response;
  try {
    res = await fetch(buildUrl(path, opts.query), {
      method, headers, body, signal: opts.signal, ...(opts.keepalive ? { keepalive: true } : {}),
    });
  } catch (err) {
    // The caller's own cancel is not the server's absence; a time limit is.
    if ((err as Error)?.name === 'AbortError') throw err;
    markUnreachable();
    throw new NetworkError();
  }
  markReachable();
  if (res.status === 401 || res.status === 403) {
    const parsed = await readBody(res);
    const msg = messageOf(parsed, res.status === 401 ? 'Sesi tidak valid, silakan login kembali' : 'Akses ditolak');
    // A refused login is answered 401 too; it is the login page's own error, not an ended session.
    if (res.status === 401 && session && !path.endsWith('/auth/login')) {
      // A session an administrator ended says why (a role changed); every tab of it learns at once.
      const reason = endedReason(parsed) ?? restarted(parsed, session.server);
      clearSession(reason ?? msg, !!reason);
    }
    throw new ApiError(msg, res.status, parsed);
  }
  return res;
}

function endedReason(body: unknown): string | null {
  const data = (body as { responseData?: { reason?: unknown } } | null)?.responseData;
  return data && typeof data.reason === 'string' && data.reason ? data.reason : null;
}

export const RESTARTED = 'Server telah dimulai ulang, semua sesi berakhir. Silakan login kembali.';

// A refusal from a later start of the server than the one the session was made in.
export function restarted(body: unknown, server: string | undefined): string | null {
  const now = (body as { responseData?: { server?: unknown } } | null)?.responseData?.server;
  return server && typeof now === 'string' && now !== server ? RESTARTED : null;
}

async function readBody(res: Response): Promise<unknown> {
  const text = await res.text();
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
}

// JSON call; any HTTP status outside 2xx becomes an ApiError with the server's message.
export async function api<T>(method: string, path: string, opts: RequestOptions = {}): Promise<T> {
  const res = await send(method, path, opts);
  const body = await readBody(res);
  if (!res.ok) throw new ApiError(failureOf(body, `HTTP ${res.status}`), res.status, body);
  return body as T;
}

// Replies that say success in their body: the envelope code "00" or `success` true.
export function ensureOk<T>(body: T): T {
  if (body && typeof body === 'object') {
    const b = body as Record<string, unknown>;
    const code = b.responseCode;
    if (typeof code === 'string' && code !== '00') throw new ApiError(failureOf(body, 'Gagal'), 200, body);
    if (b.success === false || b.status === 'error') throw new ApiError(failureOf(body, 'Gagal'), 200, body);
  }
  return body;
}

export const get = <T>(path: string, query?: Query) => api<T>('GET', path, { query });
export const post = <T>(path: string, body?: unknown, query?: Query) =>
  api<T>('POST', path, { body, query }).then(ensureOk);
export const put = <T>(path: string, body?: unknown) => api<T>('PUT', path, { body }).then(ensureOk);
export const del = <T>(path: string, body?: unknown, query?: Query) =>
  api<T>('DELETE', path, { body, query }).then(ensureOk);

export interface Envelope<T> {
  responseCode: string;
  responseMessage: string;
  responseData: T;
}

// GET of an envelope route; answers responseData or throws the server's message.
export async function getData<T>(path: string, query?: Query): Promise<T> {
  const body = ensureOk(await get<Envelope<T>>(path, query));
  return body.responseData;
}

function fileNameOf(res: Response, fallback: string): string {
  const cd = res.headers.get('Content-Disposition') ?? '';
  const star = /filename\*=UTF-8''([^;]+)/i.exec(cd);
  if (star) return decodeURIComponent(star[1]);
  const plain = /filename="?([^";]+)"?/i.exec(cd);
  return plain ? plain[1] : fallback;
}

// A download read through fetch (the token never goes into a URL) and saved by
// the browser. It carries an id of its own, by which the page hears whether its
// export waits on the server for a turn (downloadWait.ts).
export async function download(method: string, path: string, opts: RequestOptions, fallbackName: string): Promise<string> {
  const id = newDownloadId();
  const endWatch = watchDownloadTurn(id, (asked) => getData<DownloadWait>('/api/unduhan/status', { id: asked }));
  try {
    const res = await send(method, path, { ...opts, headers: { ...opts.headers, [DOWNLOAD_ID_HEADER]: id } });
    const type = res.headers.get('Content-Type') ?? '';
    if (!res.ok || type.includes('application/json')) {
      const body = await readBody(res);
      throw new ApiError(failureOf(body, `HTTP ${res.status}`), res.status, body);
    }
    opts.onHeaders?.(res.headers);
    const blob = await res.blob();
    const name = fileNameOf(res, fallbackName);
    const url = URL.createObjectURL(blob);
    const a = document.createElement('a');
    a.href = url;
    a.download = name;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60_000);
    return name;
  } finally {
    endWatch();
  }
}

// Multipart upload (workbook import).
export async function upload<T>(path: string, form: FormData, query?: Query): Promise<T> {
  return api<T>('POST', path, { form, query });
}

// Reads a server-sent event stream through fetch (so the token goes in a header)
// and hands each `data:` payload to onData until the signal aborts it.
export async function streamEvents(path: string, onData: (data: string) => void, signal: AbortSignal): Promise<void> {
  const res = await send('GET', path, { signal });
  if (!res.ok || !res.body) throw new ApiError(`HTTP ${res.status}`, res.status);
  const reader = res.body.getReader();
  const dec = new TextDecoder();
  let buf = '';
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) return;
      buf += dec.decode(value, { stream: true });
      let cut: number;
      while ((cut = buf.indexOf('\n\n')) >= 0) {
        const event = buf.slice(0, cut);
        buf = buf.slice(cut + 2);
        for (const line of event.split('\n')) if (line.startsWith('data:')) onData(line.slice(5).trim());
      }
    }
  } catch (e) {
    if (!signal.aborted) throw e;
  }
}

// The API address of a stored upload path ("/uploads/pdf/x.pdf" as the upload
// routes answer it); other paths stay as they are.
export function uploadUrl(path: string): string {
  const p = path.trim();
  return p.startsWith('/uploads/') ? `/api${p}` : p;
}

// Opens a stored file (an attachment) in a new tab: read through fetch with the
// session, as every download, then shown from the browser's own copy.
export async function openFile(path: string): Promise<void> {
  const tab = window.open('', '_blank');
  try {
    const res = await send('GET', uploadUrl(path));
    if (!res.ok) throw new ApiError(failureOf(await readBody(res), `HTTP ${res.status}`), res.status);
    const url = URL.createObjectURL(await res.blob());
    if (tab) tab.location.href = url;
    else window.location.assign(url);
    setTimeout(() => URL.revokeObjectURL(url), 300_000);
  } catch (e) {
    tab?.close();
    throw e;
  }
}
