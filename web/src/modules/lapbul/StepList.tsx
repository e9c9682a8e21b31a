import { Badge, Group, Progress, Stack, Text } from '@mantine/core';
import type { JobProgress } from '../../api/types';
import type { Step, StepState } from '../../lib/jobSequence';

const COLORS: Record<StepState, string> = {
  waiting: 'gray', processing: 'blue', done: 'green', error: 'red', stopped: 'orange', skipped: 'gray',
};
const LABELS: Record<StepState, string> = {
  waiting: 'menunggu', processing: 'berjalan', done: 'selesai', error: 'gagal', stopped: 'dihentikan', skipped: 'dilewati',
};

export function StepList({ steps, labelOf }: { steps: Step[]; labelOf: (code: string) => string }) {
  return (
    <Stack gap="xs" data-testid="run-steps">
      {steps.map((s) => (
        <div key={s.code} data-code={s.code} data-state={s.state}>
          <Group justify="space-between" wrap="nowrap">
            <Text size="sm" fw={500}>{labelOf(s.code)}</Text>
            <Badge color={COLORS[s.state]} variant="light">{LABELS[s.state]}</Badge>
          </Group>
          <Progress value={s.state === 'waiting' || s.state === 'skipped' ? 0 : s.progress} color={COLORS[s.state]}
            animated={s.state === 'processing'} aria-label={`Progres ${labelOf(s.code)}`} />
          {s.message && <Text size="xs" c={s.state === 'error' ? 'red' : 'dimmed'}>{s.message}</Text>}
        </div>
      ))}
    </Stack>
  );
}

const SERVER_STATUS: Record<string, string> = { done: 'selesai', error: 'gagal', stopped: 'dihentikan' };

// A job's last state on the server, beside its checkbox; nothing while idle.
export function ServerStatusBadge({ p }: { p: JobProgress | undefined }) {
  if (!p || p.status === 'idle') return null;
  return (
    <Badge size="xs" variant="light" color={p.status === 'done' ? 'green' : p.status === 'processing' ? 'blue' : 'red'}>
      {p.status === 'processing' ? `${p.progress}%` : (SERVER_STATUS[p.status] ?? p.status)}
    </Badge>
  );
}
