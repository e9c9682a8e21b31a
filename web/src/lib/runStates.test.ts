import { describe, expect, it } from 'vitest';
import { kindOf, remarkLogFilter, RUN_KINDS } from './runStates';
import { planRest, planSteps, reportBusy, serverSteps, type ReportRuns, type ServerPlan } from './runBook';

describe('kindOf', () => {
  it.each([
    ['done', '✅ Form 01 selesai', false, 'done'],
    ['done', 'Form 16 (Penyertaan Modal) tidak dihitung pada versi ini; tabelnya tidak diubah.', false, 'notComputed'],
    ['done', '✅ Form 16 masih dalam tahap pengembangan', false, 'notComputed'],
    ['done', '✅ Form 03 selesai', true, 'notComputed'],
    ['done', '⚠️ Form CR009 selesai tanpa data pembanding: tidak ada data kualitas kredit tanggal 27-12-2024', false, 'noBaseline'],
    ['done', '✅ Selesai. 7 nilai dipotong atau dikosongkan agar muat di kolomnya.', false, 'remarks'],
    ['stopped', '🛑 Proses dihentikan pengguna', false, 'stopped'],
    ['stopped', '🛑 Proses dihentikan karena server dimatikan', false, 'shutdown'],
    ['stopped', '🛑 Proses dihentikan: halaman proses ditutup', false, 'pageClosed'],
    ['error', '❌ Error: tabel hilang', false, 'failed'],
    ['skipped', 'Dilewati: bergantung pada 06 yang gagal', false, 'skipped'],
    ['notrun', 'Tidak dijalankan: proses dihentikan', false, 'notRun'],
  ] as const)('%s "%s" (not computed: %s) reads %s', (state, message, notComputed, want) => {
    expect(kindOf(state, message, notComputed)).toBe(want);
  });

  it('a form not computed is neither green nor a success', () => {
    expect(RUN_KINDS.notComputed.color).not.toBe(RUN_KINDS.done.color);
    expect(RUN_KINDS.notComputed.label).toBe('tidak dihitung pada versi ini');
  });

  it('a stop and a failure never read alike', () => {
    const labels = Object.values(RUN_KINDS).map((k) => k.label);
    expect(new Set(labels).size).toBe(labels.length);
  });
});

describe('remarkLogFilter', () => {
  const cut = (step: string) => `✅ ${step} selesai. 3 nilai dipotong atau dikosongkan agar muat di kolomnya; rinciannya di Log Sistem (baris ✂️ [SLIK]).`;
  it.each([
    ['tableprep', 'done', cut('Persiapan tabel'), '202402_0', '✂️ [SLIK] TablePrep'],
    ['perhitunganslik', 'done', cut('Perhitungan SLIK'), '202402_0', '✂️ [SLIK] `202402_0_slik_'],
    ['perhitunganslik', 'done', cut('Perhitungan SLIK'), '', '✂️ [SLIK]'],
    // No lines name a form without data, and a failed run is no remark.
    ['05', 'done', '✅ Form 05 selesai (tidak ada data).', '202402_0', null],
    ['perhitunganslik', 'error', cut('Perhitungan SLIK'), '202402_0', null],
  ] as const)('%s %s → %s', (code, state, message, prefix, want) => {
    expect(remarkLogFilter({ code, state, message }, prefix)).toBe(want);
  });
});

const run = (kode: string, status: string, running = false) => ({
  kode, status, running, progress: running ? 40 : 100, message: `${kode} ${status}`, computed: true,
  startedBy: 'STAF', startedAt: '2024-02-29T07:00:00Z', endedAt: running ? null : '2024-02-29T07:05:00Z',
});

const plan = (over: Partial<ServerPlan> = {}): ServerPlan => ({
  startedBy: 'STAF', codes: ['01', '02', '05', '06'], started: ['01', '02'], status: 'processing', message: '',
  startedAt: '2024-02-29T07:00:00Z', endedAt: null, stoppedBy: '', ...over,
});
const closed = plan({ status: 'stopped', message: '🛑 Proses dihentikan: halaman proses ditutup', endedAt: '2024-02-29T07:06:00Z' });

describe('a report\'s run as the server keeps it, on every page', () => {
  // The run started 01 and 02; 02 still runs; 05 ran earlier for the report but not in this run.
  const runs: ReportRuns = { runs: [run('01', 'done'), run('02', 'processing', true), run('05', 'done')], notComputed: [] };

  it('shows what it started as the server ran it; what it has not started waits, and after its end was not run', () => {
    expect(planSteps(plan(), runs).map((s) => [s.code, s.state])).toEqual([
      ['01', 'done'], ['02', 'processing'], ['05', 'waiting'], ['06', 'waiting'],
    ]);
    const ended = planSteps(closed, runs);
    expect(ended.map((s) => [s.code, s.state])).toEqual([['01', 'done'], ['02', 'processing'], ['05', 'notrun'], ['06', 'notrun']]);
    expect(ended[2].message).toBe('Tidak dijalankan: proses dihentikan: halaman proses ditutup');
  });

  it('never reads one form both done and not run, whoever reads it', () => {
    const after: ReportRuns = { runs: [run('01', 'done'), run('02', 'done')], notComputed: [], proses: closed };
    const list = serverSteps(['01', '02', '05', '06', '19'], after);
    expect(list.map((s) => [s.code, s.state])).toEqual([['01', 'done'], ['02', 'done'], ['05', 'notrun'], ['06', 'notrun'], ['19', 'notrun']]);
    expect(list[4].message).toBe('Belum pernah dijalankan untuk laporan ini');
  });

  it('continues with what did not end done, leaving out what runs now', () => {
    expect(planRest(closed, runs)).toEqual({ rest: ['05', '06'], running: ['02'] });
    const failed: ReportRuns = { runs: [run('01', 'done'), run('02', 'error')], notComputed: [] };
    expect(planRest(closed, failed)).toEqual({ rest: ['02', '05', '06'], running: [] });
    const all = plan({ started: ['01', '02', '05', '06'], status: 'done', endedAt: '2024-02-29T07:06:00Z' });
    const allDone: ReportRuns = { runs: all.codes.map((c) => run(c, 'done')), notComputed: [] };
    expect(planRest(all, allDone)).toEqual({ rest: [], running: [] });
  });
});

describe('reportBusy', () => {
  it.each([
    ['nothing ran', { runs: [], notComputed: [] }, false],
    ['a form runs', { runs: [run('01', 'processing', true)], notComputed: [] }, true],
    ['between two forms of a run', { runs: [run('01', 'done')], notComputed: [], proses: plan() }, true],
    ['the run ended', { runs: [run('01', 'done')], notComputed: [], proses: closed }, false],
  ] as [string, ReportRuns, boolean][])('%s: %s', (_, runs, want) => {
    expect(reportBusy(runs)).toBe(want);
  });
});
