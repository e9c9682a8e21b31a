// The signed-in user of this browser tab (sessionStorage: gone when the tab closes).
export interface SessionUser {
  user_id: string | number;
  username: string;
  nama_lengkap: string;
  unit_kerja: string;
  nama_kantor: string;
  role_id: number;
  token: string;
}

const KEY = 'tarvik.session';
const MESSAGE_KEY = 'tarvik.loginMessage';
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

export function setSession(user: SessionUser): void {
  sessionStorage.setItem(KEY, JSON.stringify(user));
  sessionStorage.removeItem(MESSAGE_KEY);
  window.dispatchEvent(new Event(SESSION_EVENT));
}

// Ends the tab's session; the message is shown on the login page.
export function clearSession(message?: string): void {
  sessionStorage.removeItem(KEY);
  if (message) sessionStorage.setItem(MESSAGE_KEY, message);
  window.dispatchEvent(new Event(SESSION_EVENT));
}

export function takeLoginMessage(): string | null {
  const m = sessionStorage.getItem(MESSAGE_KEY);
  sessionStorage.removeItem(MESSAGE_KEY);
  return m;
}

export function isAdmin(user: SessionUser | null): boolean {
  return user?.role_id === 1;
}
