import { afterEach, describe, expect, it, vi } from 'vitest';
import { compareTables, tableCompareRequest } from './api';

describe('compareTables', () => {
  const sent: { url: string; body: unknown }[] = [];
  afterEach(() => {
    sent.length = 0;
    vi.unstubAllGlobals();
  });
  function stub(status: number, reply: unknown) {
    vi.stubGlobal('sessionStorage', { getItem: () => null, setItem: () => {}, removeItem: () => {} });
    vi.stubGlobal('fetch', async (url: string, init: RequestInit) => {
      sent.push({ url, body: JSON.parse(String(init.body)) });
      return new Response(JSON.stringify(reply), { status, headers: { 'Content-Type': 'application/json' } });
    });
  }

  it('compares the form template with the report copy of it', async () => {
    stub(200, { totalRowsA: 0, totalRowsB: 4, commonColumns: ['no_rekening'], excludeColumns: ['Kode_Kantor'], keyColumn: 'no_rekening' });
    const r = await compareTables(tableCompareRequest('lbi_2018_06', '202401_0', ' no_rekening ', ['Kode_Kantor']));
    expect(sent[0]).toEqual({
      url: '/api/compare/summary-allcols',
      body: { tableA: 'lbi_2018_06', tableB: '202401_0_lbi_2018_06', keyColumn: 'no_rekening', excludeColumns: ['Kode_Kantor'] },
    });
    expect(r.totalRowsB).toBe(4);
  });

  it.each([
    [500, { error: 'internal_error', message: 'koneksi database utama tidak aktif' }, 'koneksi database utama tidak aktif'],
    [400, { error: 'bad_request', message: 'Payload JSON tidak valid' }, 'Payload JSON tidak valid'],
  ])('HTTP %i shows the server message', async (status, reply, message) => {
    stub(status, reply);
    await expect(compareTables(tableCompareRequest('lbi_2018_01', '202401_0', '', []))).rejects.toThrow(message);
  });
});
