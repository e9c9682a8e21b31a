import { describe, expect, it } from 'vitest';
import { switchQuestion, type Config } from './DatabaseConfig';

const db = (name: string, host = '10.0.0.5') => ({ host, port: 3306, name, user: 'root' });
const config = (main: string, sys: string, bank: string): Config => ({
  server: { bpr_name: bank, port: 44593 }, database_main: db(main), database_sys: db(sys), database_ckpn: db(main),
});

describe('a switch of the bank databases', () => {
  it('asks nothing while the core and system databases stay', () => {
    const before = config('bpra', 'bpra_sys', 'PT BPR A');
    expect(switchQuestion(before, { ...before, database_ckpn: db('ckpn_lain') })).toBeNull();
    expect(switchQuestion(before, { ...before, server: { ...before.server, bpr_name: 'PT BPR A Baru' } })).toBeNull();
  });
  it('names what it leaves and reaches, the sessions it ends and the name the header will show', () => {
    const q = switchQuestion(config('bpra', 'bpra_sys', 'PT BPR A'), config('bprb', 'bpra_sys', 'PT BPR B'))!;
    expect(q).toContain('Database core banking: bpra di 10.0.0.5:3306 diganti bprb di 10.0.0.5:3306');
    expect(q).not.toContain('Database sistem');
    expect(q).toContain('login kembali');
    expect(q).toContain('Nama BPR di header: "PT BPR B".');
  });
  it('says when the name stays while the databases change', () => {
    const q = switchQuestion(config('bpra', 'bpra_sys', 'PT BPR A'), config('bpra', 'bprb_sys', 'PT BPR A'))!;
    expect(q).toContain('Database sistem: bpra_sys');
    expect(q).toContain('tidak berubah; ubah kolom Nama BPR bila database ini milik bank lain');
  });
});
