// The words and colours of a job's state, the same in every module.
import { isWarning, type Step, type StepState } from './jobSequence';

export type RunKind =
  | 'waiting' | 'running' | 'done' | 'remarks' | 'noBaseline' | 'notComputed' | 'stopped' | 'shutdown' | 'pageClosed'
  | 'failed' | 'skipped' | 'notRun';

export const RUN_KINDS: Record<RunKind, { label: string; color: string }> = {
  waiting: { label: 'menunggu', color: 'gray' },
  running: { label: 'berjalan', color: 'blue' },
  done: { label: 'selesai', color: 'green' },
  remarks: { label: 'selesai dengan catatan', color: 'yellow' },
  noBaseline: { label: 'tanpa data pembanding', color: 'yellow' },
  notComputed: { label: 'tidak dihitung pada versi ini', color: 'gray' },
  stopped: { label: 'dihentikan pengguna', color: 'orange' },
  shutdown: { label: 'dihentikan: server dimatikan', color: 'orange' },
  pageClosed: { label: 'dihentikan: halaman proses ditutup', color: 'orange' },
  failed: { label: 'gagal', color: 'red' },
  skipped: { label: 'dilewati: form yang dibaca gagal', color: 'gray' },
  notRun: { label: 'tidak dijalankan', color: 'gray' },
};

// A form this version runs without computing says so in its final message
// (runs kept from earlier versions said "tahap pengembangan").
const NOT_COMPUTED = /tidak dihitung pada versi ini|tahap pengembangan/i;

export function kindOf(state: StepState, message: string, notComputed = false): RunKind {
  switch (state) {
    case 'waiting': return 'waiting';
    case 'processing': return 'running';
    case 'error': return 'failed';
    case 'skipped': return 'skipped';
    case 'notrun': return 'notRun';
    case 'stopped':
      if (/server dimatikan/i.test(message)) return 'shutdown';
      return /halaman proses ditutup/i.test(message) ? 'pageClosed' : 'stopped';
    case 'done':
      if (notComputed || NOT_COMPUTED.test(message)) return 'notComputed';
      // A comparison form whose earlier day has no data (OBOX CR009) computed nothing to compare.
      if (/tanpa data pembanding/i.test(message)) return 'noBaseline';
      return isWarning({ state, message }) ? 'remarks' : 'done';
  }
}

// The System Log page, filtered to `cari`.
export const logPageOf = (cari: string) => `/app/pengaturan/log?cari=${encodeURIComponent(cari)}`;

// The System Log search that finds the lines a remark speaks of, or null when
// the log names none. SLIK logs each value it cuts or empties ("✂️ [SLIK]"):
// table preparation without the report, the computation with its table names
// ("`<prefix>_slik_d01__work`"), so the prefix picks this report's lines.
// No-data remarks ("tidak ada data", "0 baris") have no lines behind them.
export function remarkLogFilter(step: Pick<Step, 'code' | 'state' | 'message'>, prefix: string): string | null {
  if (!isWarning(step) || !step.message.includes('✂️ [SLIK]')) return null;
  if (step.code.toLowerCase() === 'tableprep') return '✂️ [SLIK] TablePrep';
  return prefix ? `✂️ [SLIK] \`${prefix}_slik_` : '✂️ [SLIK]';
}
