// The signed-in user of this browser tab (sessionStorage: gone when the tab closes).
// A new tab of the same browser joins the signed-in session by asking the other
// tabs of this origin over a BroadcastChannel; the token never goes to
// localStorage or a cookie.
export interface SessionUser {
  user_id: string | number;
  username: string;
  nama_lengkap: string;
  unit_kerja: string;
  nama_kantor: string;
  role_id: number;
  token: string;
  // The server's start the session was made in.
  server?: string;
}

const KEY = 'tarvik.session';
const MESSAGE_KEY = 'tarvik.loginMessage';
const LAST_USER_KEY = 'tarvik.lastUser';
export const SESSION_EVENT = 'tarvik:session';

export function getSession(): SessionUser | null {
  const raw = sessionStorage.getItem(KEY);
  if (!raw) return null;
  try {
    return JSON.parse(raw) as SessionUser;
  } catch {
    return null;
  }
}

// Where a tab goes at a sign-in: a user other than the tab's last one starts at
// his own landing page ("/"), never on the last page of the one who left; the
// same user (after an expiry) and a first sign-in keep the address.
export function addressAtSignIn(lastUser: string | null, user: string, path: string): string {
  return lastUser !== null && lastUser.toUpperCase() !== user.toUpperCase() ? '/' : path;
}

function store(user: SessionUser): void {
  const path = window.location?.pathname;
  if (path !== undefined) {
    const to = addressAtSignIn(sessionStorage.getItem(LAST_USER_KEY), user.username, path);
    if (to !== path) window.history.replaceState(null, '', to);
  }
  sessionStorage.setItem(LAST_USER_KEY, user.username);
  sessionStorage.setItem(KEY, JSON.stringify(user));
  sessionStorage.removeItem(MESSAGE_KEY);
  window.dispatchEvent(new Event(SESSION_EVENT));
}

// A sign-in: this tab's session, offered to the tabs that wait at the login page.
export function setSession(user: SessionUser): void {
  store(user);
  channel()?.postMessage({ type: 'session', user } satisfies Handover);
}

// Ends the tab's session; the message is shown on the login page. `everywhere`
// (a logout, an administrator's change) ends it in the other tabs of the session too.
export function clearSession(message?: string, everywhere = false): void {
  const token = getSession()?.token;
  drop(message);
  if (everywhere && token) channel()?.postMessage({ type: 'end', token, message } satisfies Handover);
}

function drop(message?: string) {
  sessionStorage.removeItem(KEY);
  if (message) sessionStorage.setItem(MESSAGE_KEY, message);
  window.dispatchEvent(new Event(SESSION_EVENT));
}

export type Handover =
  | { type: 'ask' }
  | { type: 'session'; user: SessionUser }
  | { type: 'end'; token: string; message?: string };

// What a tab does with a message of another tab: answer an ask, join a session
// while it has none, end the session it shares. Answers go through `reply`.
export function onHandover(msg: Handover, reply: (m: Handover) => void): void {
  const mine = getSession();
  if (msg.type === 'ask') {
    if (mine) reply({ type: 'session', user: mine });
  } else if (msg.type === 'session') {
    if (!mine && msg.user?.token) store(msg.user);
  } else if (msg.type === 'end') {
    if (mine && mine.token === msg.token) drop(msg.message ?? 'Sesi diakhiri di tab lain. Silakan login kembali.');
  }
}

let bus: BroadcastChannel | null | undefined;
function channel(): BroadcastChannel | null {
  if (bus === undefined) {
    bus = typeof BroadcastChannel === 'undefined' ? null : new BroadcastChannel('tarvik.session');
    bus?.addEventListener('message', (e: MessageEvent<Handover>) => onHandover(e.data, (m) => bus?.postMessage(m)));
  }
  return bus;
}

// Listens for the other tabs; without a session, asks them for theirs and
// answers true once one arrived within `waitMs`.
export function joinSession(waitMs = 400): Promise<boolean> {
  const c = channel();
  if (getSession()) return Promise.resolve(true);
  if (!c) return Promise.resolve(false);
  return new Promise((resolve) => {
    const done = () => {
      window.removeEventListener(SESSION_EVENT, done);
      clearTimeout(timer);
      resolve(!!getSession());
    };
    const timer = setTimeout(done, waitMs);
    window.addEventListener(SESSION_EVENT, done);
    c.postMessage({ type: 'ask' } satisfies Handover);
  });
}

export function takeLoginMessage(): string | null {
  const m = sessionStorage.getItem(MESSAGE_KEY);
  sessionStorage.removeItem(MESSAGE_KEY);
  return m;
}

export function isAdmin(user: SessionUser | null): boolean {
  return user?.role_id === 1;
}
