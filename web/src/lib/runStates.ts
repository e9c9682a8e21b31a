// The words and colours of a job's state, the same in every module.
import { isWarning, type StepState } from './jobSequence';

export type RunKind =
  | 'waiting' | 'running' | 'done' | 'remarks' | 'notComputed' | 'stopped' | 'shutdown' | 'failed' | 'skipped' | 'notRun';

export const RUN_KINDS: Record<RunKind, { label: string; color: string }> = {
  waiting: { label: 'menunggu', color: 'gray' },
  running: { label: 'berjalan', color: 'blue' },
  done: { label: 'selesai', color: 'green' },
  remarks: { label: 'selesai dengan catatan', color: 'yellow' },
  notComputed: { label: 'belum dihitung versi ini', color: 'grape' },
  stopped: { label: 'dihentikan pengguna', color: 'orange' },
  shutdown: { label: 'dihentikan: server dimatikan', color: 'orange' },
  failed: { label: 'gagal', color: 'red' },
  skipped: { label: 'dilewati: form yang dibaca gagal', color: 'gray' },
  notRun: { label: 'tidak dijalankan', color: 'gray' },
};

// A form this version runs without computing says so in its final message.
const NOT_COMPUTED = /tahap pengembangan/i;

export function kindOf(state: StepState, message: string, notComputed = false): RunKind {
  switch (state) {
    case 'waiting': return 'waiting';
    case 'processing': return 'running';
    case 'error': return 'failed';
    case 'skipped': return 'skipped';
    case 'notrun': return 'notRun';
    case 'stopped': return /server dimatikan/i.test(message) ? 'shutdown' : 'stopped';
    case 'done':
      if (notComputed || NOT_COMPUTED.test(message)) return 'notComputed';
      return isWarning({ state, message }) ? 'remarks' : 'done';
  }
}
