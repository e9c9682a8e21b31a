import { beforeEach, describe, expect, it, vi } from 'vitest';

// One tab's storage; the other tabs are the messages handed to onHandover.
const store = new Map<string, string>();
vi.stubGlobal('sessionStorage', {
  getItem: (k: string) => store.get(k) ?? null,
  setItem: (k: string, v: string) => void store.set(k, v),
  removeItem: (k: string) => void store.delete(k),
});
vi.stubGlobal('window', { dispatchEvent: () => true, addEventListener: () => {}, removeEventListener: () => {} });

const { addressAtSignIn, getSession, onHandover, setSession, takeLoginMessage } = await import('./session');
const user = (token: string) => ({ user_id: 2, username: 'STAF', nama_lengkap: '', unit_kerja: '', nama_kantor: '', role_id: 2, token });

describe('session handover between tabs', () => {
  beforeEach(() => store.clear());

  it('a signed-in tab answers an ask; a tab without a session stays silent', () => {
    const reply = vi.fn();
    onHandover({ type: 'ask' }, reply);
    expect(reply).not.toHaveBeenCalled();
    setSession(user('t1'));
    onHandover({ type: 'ask' }, reply);
    expect(reply).toHaveBeenCalledWith({ type: 'session', user: user('t1') });
  });

  it('a tab joins an offered session only while it has none', () => {
    onHandover({ type: 'session', user: user('t1') }, vi.fn());
    expect(getSession()?.token).toBe('t1');
    onHandover({ type: 'session', user: user('t2') }, vi.fn());
    expect(getSession()?.token).toBe('t1');
  });

  it('an ended session ends in the tabs that share it, with the reason', () => {
    setSession(user('t1'));
    onHandover({ type: 'end', token: 't2', message: 'x' }, vi.fn());
    expect(getSession()?.token).toBe('t1');
    onHandover({ type: 'end', token: 't1', message: 'Role Anda diubah oleh administrator' }, vi.fn());
    expect(getSession()).toBeNull();
    expect(takeLoginMessage()).toBe('Role Anda diubah oleh administrator');
  });
});

describe('the address at a sign-in', () => {
  it.each([
    { name: 'the next user leaves the last user\'s page', last: 'ADMIN', user: 'STAF', path: '/app/scheduler', to: '/' },
    { name: 'the same user after an expiry stays', last: 'STAF', user: 'STAF', path: '/app/lapbul-bpr/report', to: '/app/lapbul-bpr/report' },
    { name: 'names compare as the login types them', last: 'staf', user: 'STAF', path: '/app/slik', to: '/app/slik' },
    { name: 'a first sign-in keeps the address typed', last: null, user: 'STAF', path: '/app/slik', to: '/app/slik' },
  ])('$name', ({ last, user, path, to }) => {
    expect(addressAtSignIn(last, user, path)).toBe(to);
  });
});
