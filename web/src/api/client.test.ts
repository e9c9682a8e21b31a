import { beforeEach, describe, expect, it, vi } from 'vitest';

// A tab's storage and events, enough for the session module.
const store = new Map<string, string>();
vi.stubGlobal('sessionStorage', {
  getItem: (k: string) => store.get(k) ?? null,
  setItem: (k: string, v: string) => void store.set(k, v),
  removeItem: (k: string) => void store.delete(k),
});
vi.stubGlobal('window', { dispatchEvent: () => true });

const { api, ApiError, download, ensureOk, failureOf, NetworkError, setSentConfirmer, streamEvents } = await import('./client');
const { serverDown } = await import('./reachability');
const { jobRoutes } = await import('./jobs');
const { getSession, setSession, takeLoginMessage } = await import('../auth/session');

function reply(status: number, body: unknown) {
  return vi.fn(async () => new Response(JSON.stringify(body), { status, headers: { 'Content-Type': 'application/json' } }));
}

describe('api client', () => {
  beforeEach(() => {
    store.clear();
    setSession({ user_id: 1, username: 'ADMIN', nama_lengkap: '', unit_kerja: '', nama_kantor: '', role_id: 1, token: 'abc' });
  });

  it('sends the bearer token', async () => {
    const f = reply(200, { responseCode: '00' });
    vi.stubGlobal('fetch', f);
    await api('GET', '/api/reports');
    const init = (f.mock.calls[0] as unknown[])[1] as RequestInit;
    expect((init.headers as Record<string, string>).Authorization).toBe('Bearer abc');
  });

  it('a 401 ends the session and keeps the message for the login page', async () => {
    vi.stubGlobal('fetch', reply(401, { responseCode: '01', responseMessage: 'Sesi tidak valid, silakan login kembali' }));
    await expect(api('GET', '/api/users/')).rejects.toThrow('Sesi tidak valid, silakan login kembali');
    expect(getSession()).toBeNull();
    expect(takeLoginMessage()).toBe('Sesi tidak valid, silakan login kembali');
  });

  it('a session an administrator ended brings its reason to the login page', async () => {
    vi.stubGlobal('fetch', reply(401, { responseCode: '01', responseMessage: 'Sesi tidak valid, silakan login kembali',
      responseData: { reason: 'Role Anda diubah oleh administrator' } }));
    await expect(api('GET', '/api/users/')).rejects.toThrow();
    expect(getSession()).toBeNull();
    expect(takeLoginMessage()).toBe('Role Anda diubah oleh administrator');
  });

  it.each([
    ['a later start of the server', '1766030000999', 'Server telah dimulai ulang, semua sesi berakhir. Silakan login kembali.'],
    ['the start the session was made in', '1766030000000', 'Sesi tidak valid, silakan login kembali'],
  ])('a refusal from %s says so on the login page', async (_, server, message) => {
    setSession({ user_id: 1, username: 'ADMIN', nama_lengkap: '', unit_kerja: '', nama_kantor: '', role_id: 1, token: 'abc',
      server: '1766030000000' });
    vi.stubGlobal('fetch', reply(401, { responseCode: '01', responseMessage: 'Sesi tidak valid, silakan login kembali',
      responseData: { server } }));
    await expect(api('GET', '/api/users/')).rejects.toThrow();
    expect(takeLoginMessage()).toBe(message);
  });

  it('a request that got no answer says the server cannot be reached, and a cancel stays a cancel', async () => {
    vi.stubGlobal('fetch', vi.fn(async () => {
      throw new TypeError('Failed to fetch');
    }));
    const err = (await api('GET', '/api/reports').catch((e: unknown) => e)) as InstanceType<typeof ApiError>;
    expect(err).toBeInstanceOf(NetworkError);
    expect(err.message).toBe('Server tidak dapat dihubungi');
    expect(serverDown()).toBe(true);
    vi.stubGlobal('fetch', vi.fn(async () => {
      throw new DOMException('cancelled', 'AbortError');
    }));
    await expect(api('GET', '/api/reports')).rejects.toMatchObject({ name: 'AbortError' });
    vi.stubGlobal('fetch', reply(200, { responseCode: '00' }));
    await api('GET', '/api/reports');
    expect(serverDown()).toBe(false);
  });

  it('a refused login is the login page error, not an ended session', async () => {
    vi.stubGlobal('fetch', reply(401, { responseCode: '01', responseMessage: 'Username atau password salah' }));
    await expect(api('POST', '/api/auth/login', { body: {} })).rejects.toThrow('Username atau password salah');
    expect(getSession()).not.toBeNull();
  });

  it('a 403 raises the server message and keeps the session', async () => {
    vi.stubGlobal('fetch', reply(403, { responseCode: '01', responseMessage: 'Akses ditolak: hanya administrator' }));
    const err = (await api('POST', '/api/roles/').catch((e: unknown) => e)) as InstanceType<typeof ApiError>;
    expect(err).toBeInstanceOf(ApiError);
    expect(err.status).toBe(403);
    expect(err.message).toBe('Akses ditolak: hanya administrator');
    expect(getSession()).not.toBeNull();
  });

  // A value the regulator file cannot hold is refused by the server, naming the
  // field; the grid editor shows that message as it stands.
  it.each([
    ['/api/slik/f01', { success: false, error: "Baki debet ditulis tanpa desimal di berkas SLIK: '1.500.000,25'" }],
    ['/api/obox/cr006', { responseCode: '99', responseMessage: "Gagal simpan cr006: Tgl mulai bukan tanggal yang benar: '0000-00-00'; tulis tahun-bulan-tanggal, misalnya 2024-12-31, atau kosongkan" }],
  ])('a refused value at %s raises the server\'s words', async (path, body) => {
    vi.stubGlobal('fetch', reply(400, body));
    const err = (await api('POST', path, { body: {} }).catch((e: unknown) => e)) as InstanceType<typeof ApiError>;
    expect(err).toBeInstanceOf(ApiError);
    expect(err.status).toBe(400);
    expect(err.message).toBe('error' in body ? body.error : body.responseMessage);
  });

  it.each([
    [{ responseCode: '99', responseMessage: 'Laporan periode 202402 dengan jenis tersebut sudah ada' }, 'Laporan periode 202402 dengan jenis tersebut sudah ada'],
    [{ success: false, error: 'form tidak dikenal: formX' }, 'form tidak dikenal: formX'],
  ])('a failure answered with HTTP 200 is still a failure: %j', (body, message) => {
    expect(() => ensureOk(body)).toThrow(message);
  });
});

describe('event stream', () => {
  it('joins events cut across chunks and ends when the server closes', async () => {
    const enc = new TextEncoder();
    const chunks = ['data: {"percent":10}\n\nda', 'ta: {"percent":', '55}\n\n', 'data: {"percent":100}\n\n'];
    const body = new ReadableStream<Uint8Array>({
      start(c) {
        for (const ch of chunks) c.enqueue(enc.encode(ch));
        c.close();
      },
    });
    vi.stubGlobal('fetch', vi.fn(async () => new Response(body, { status: 200, headers: { 'Content-Type': 'text/event-stream' } })));
    const got: number[] = [];
    await streamEvents('/api/backup/progress', (d) => got.push(JSON.parse(d).percent), new AbortController().signal);
    expect(got).toEqual([10, 55, 100]);
  });
});

describe('failureOf', () => {
  it('names a report another user deleted instead of the refusal of its prefix', () => {
    expect(failureOf({ responseMessage: 'prefix laporan 202401_0 tidak terdaftar' })).toBe('Laporan ini telah dihapus');
    expect(failureOf({ message: 'prefix 202401_0 bukan laporan SCV yang terdaftar' }))
      .toBe('prefix 202401_0 bukan laporan SCV yang terdaftar');
    expect(failureOf({}, 'HTTP 500')).toBe('HTTP 500');
  });
  it('a change to a sent report is sent again with the confirmation only when the clerk agrees', async () => {
    const refusal = { success: false, message: 'Laporan LAPBUL Januari 2024 sudah dilaporkan (Sudah Lapor): Hapus mengubah laporan yang sudah dikirim. Konfirmasi untuk melanjutkan', sudahLapor: true, konfirmasiLapor: '202401_0' };
    const urls: string[] = [];
    const f = vi.fn(async (url: string) => {
      urls.push(url);
      const confirmed = url.includes('konfirmasiLapor=202401_0');
      return new Response(JSON.stringify(confirmed ? { responseCode: '00' } : refusal), { status: confirmed ? 200 : 409 });
    });
    vi.stubGlobal('fetch', f);
    const asked: string[] = [];
    // Declined: nothing is sent again and the refusal is the error.
    setSentConfirmer(async (m) => { asked.push(m); return false; });
    await expect(api('POST', '/api/lapbul/delete-laporan', { body: { id: 1 } })).rejects.toThrow(/sudah dilaporkan/);
    expect(urls).toEqual(['/api/lapbul/delete-laporan']);
    // Agreed: the same request again, naming the report.
    setSentConfirmer(async (m) => { asked.push(m); return true; });
    expect(await api('POST', '/api/lapbul/delete-laporan', { body: { id: 1 } })).toEqual({ responseCode: '00' });
    expect(urls.slice(1)).toEqual(['/api/lapbul/delete-laporan', '/api/lapbul/delete-laporan?konfirmasiLapor=202401_0']);
    expect(asked).toEqual([refusal.message, refusal.message]);
    // Another 409 (a run going on) asks nothing.
    vi.stubGlobal('fetch', reply(409, { responseCode: '99', responseMessage: 'Laporan sedang diproses' }));
    await expect(api('POST', '/api/lapbul/delete-laporan', { body: { id: 1 } })).rejects.toThrow('Laporan sedang diproses');
    expect(asked).toHaveLength(2);
    setSentConfirmer(null);
  });

  it('a download names itself by a fresh id, so its page can ask whether it waits', async () => {
    const f = reply(500, { responseCode: '99', responseMessage: 'Gagal generate Excel folder: server sibuk' });
    vi.stubGlobal('fetch', f);
    for (let i = 0; i < 2; i++)
      await expect(download('GET', '/api/lapbul/form0600/export', {}, 'Form_06.xlsx')).rejects.toThrow('Gagal generate Excel folder: server sibuk');
    const ids = f.mock.calls.map((c) => (((c as unknown[])[1] as RequestInit).headers as Record<string, string>)['X-Unduhan-Id']);
    expect(ids[0]).toMatch(/^[0-9a-f]{32}$/);
    expect(ids[1]).toMatch(/^[0-9a-f]{32}$/);
    expect(ids[1]).not.toBe(ids[0]);
  });
});

describe('job routes', () => {
  beforeEach(() => {
    store.clear();
    setSession({ user_id: 1, username: 'ADMIN', nama_lengkap: '', unit_kerja: '', nama_kantor: '', role_id: 1, token: 'abc' });
  });
  const jobs = jobRoutes('/api/lapbul');

  it('a start refused because another page stopped its run answers the stop; other refusals stay failures', async () => {
    const stopped = { success: false, berakhir: true, stoppedBy: 'STAF', message: '🛑 Proses dihentikan oleh STAF sebelum Form 04' };
    vi.stubGlobal('fetch', reply(409, stopped));
    await expect(jobs.start('04', { periode: '202401', prefixTable: '202401_0' }, [], 'r1')).resolves.toEqual(stopped);
    vi.stubGlobal('fetch', reply(409, { success: false, message: 'Form 06 belum selesai' }));
    await expect(jobs.start('061', { periode: '202401', prefixTable: '202401_0' })).rejects.toThrow('Form 06 belum selesai');
  });

  it('a stop names the report when given one', async () => {
    const f = reply(200, { success: true, message: 'ok' });
    vi.stubGlobal('fetch', f);
    await jobs.stop('04', '202401_0');
    await jobs.stop('04');
    const urls = f.mock.calls.map((c) => String((c as unknown[])[0]));
    expect(urls).toEqual(['/api/lapbul/hitung/04/stop?prefixTable=202401_0', '/api/lapbul/hitung/04/stop']);
  });
});
