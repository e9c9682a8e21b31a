import { Alert, Anchor, Badge, Button, Group, Progress, Stack, Text } from '@mantine/core';
import { Play, Square, X } from 'lucide-react';
import { type ReactNode, useEffect, useRef } from 'react';
import { Link } from 'react-router-dom';
import { getSession, isAdmin } from '../../auth/session';
import { formatDateTime } from '../../lib/format';
import { summarize, type Step } from '../../lib/jobSequence';
import { isNotComputed, nextOf, planGoingOn, planRest, planSteps, reportBusy, runningNow, runOf, type ReportRuns, type ServerPlan, type ServerRun } from '../../lib/runBook';
import { kindOf, logPageOf, remarkLogFilter, RUN_KINDS, type RunKind } from '../../lib/runStates';
import type { RunState } from '../../lib/runStore';
import { confirmChange } from '../../shell/prompt';

// Where a remark's lines are: a link to the System Log filtered to them, or,
// for a user who cannot open the log, where an administrator finds them.
function RemarkLog({ filter }: { filter: string }) {
  if (!isAdmin(getSession()))
    return <Text size="xs" c="dimmed" data-testid="remark-log">Rinciannya ada di Log Sistem, yang dapat dibuka oleh administrator.</Text>;
  return <Anchor component={Link} to={logPageOf(filter)} size="xs" data-testid="remark-log">Lihat di Log Sistem</Anchor>;
}

function remarkLog(s: Step, prefix: string) {
  const filter = remarkLogFilter(s, prefix);
  return filter ? <RemarkLog filter={filter} /> : null;
}

// `prefix`: the report the steps ran for, which names its lines in the log.
export function StepList({ steps, labelOf, runs, prefix = '', testId = 'run-steps' }: {
  steps: Step[]; labelOf: (code: string) => string; runs?: ReportRuns; prefix?: string; testId?: string;
}) {
  // On a laptop screen the list starts below the fold: the step under way, or
  // else the first that failed, is brought into view whenever it changes.
  const box = useRef<HTMLDivElement>(null);
  const focus = steps.find((s) => s.state === 'processing')?.code ?? steps.find((s) => s.state === 'error')?.code;
  useEffect(() => {
    if (!focus) return;
    box.current?.querySelector(`[data-code="${CSS.escape(focus)}"]`)?.scrollIntoView?.({ block: 'nearest' });
  }, [focus]);
  return (
    <Stack gap="xs" data-testid={testId} ref={box}>
      {steps.map((s) => {
        const kind = kindOf(s.state, s.message, isNotComputed(runs, s.code) && s.state === 'done');
        const { color, label } = RUN_KINDS[kind];
        return (
          <div key={s.code} data-code={s.code} data-state={s.state} data-kind={kind}>
            <Group justify="space-between" wrap="nowrap">
              <Text size="sm" fw={500}>{labelOf(s.code)}</Text>
              <Badge color={color} variant="light" data-warning={kind === 'remarks' || undefined} style={{ flexShrink: 0 }}>{label}</Badge>
            </Group>
            <Progress value={s.state === 'waiting' || s.state === 'skipped' || s.state === 'notrun' ? 0 : s.progress}
              color={color} animated={s.state === 'processing'} aria-label={`Progres ${labelOf(s.code)}`} />
            {s.message && <Text size="xs" c={s.state === 'error' ? 'red' : kind === 'remarks' ? 'yellow.8' : 'dimmed'}>{s.message}</Text>}
            {kind === 'remarks' && remarkLog(s, prefix)}
          </div>
        );
      })}
    </Stack>
  );
}

// The kind of a report's last run of a code, as its badge shows it.
export function serverKind(r: ServerRun, notComputed: boolean): RunKind {
  if (r.running) return 'running';
  const state = r.status === 'done' || r.status === 'error' || r.status === 'stopped' ? r.status : 'processing';
  return kindOf(state, r.message, notComputed);
}

// A code's last run for this report, beside its checkbox: the state, when it
// ended and who started it; the final message on hover. A code the version does
// not compute says so even before it ran.
export function RunBadge({ runs, code }: { runs: ReportRuns | undefined; code: string }) {
  const r = runOf(runs, code);
  const notComputed = isNotComputed(runs, code);
  if (!r) {
    if (!notComputed) return null;
    return <Badge size="xs" variant="light" color={RUN_KINDS.notComputed.color} data-kind="notComputed" maw="100%">
      {RUN_KINDS.notComputed.label}</Badge>;
  }
  const kind = serverKind(r, notComputed);
  const when = r.running ? `dimulai ${formatDateTime(r.startedAt)}` : formatDateTime(r.endedAt);
  return (
    <Stack gap={0} align="flex-start" data-run={code}>
      <Badge size="xs" variant="light" color={RUN_KINDS[kind].color} title={r.message} data-status={r.status} data-kind={kind}>
        {kind === 'running' ? `${RUN_KINDS.running.label} ${r.progress}%`
          : kind === 'stopped' && r.stoppedBy ? `dihentikan oleh ${r.stoppedBy}` : RUN_KINDS[kind].label}
      </Badge>
      <Text size="10px" c="dimmed" data-testid="run-when">{when}{r.startedBy ? ` · ${r.startedBy}` : ''}</Text>
    </Stack>
  );
}

// Runs of the report under way that this tab does not drive (another user's, or
// one a reload left on the server): which, how far, who started it. Between two
// forms of a run it says which form the run's page starts next.
export function RunningNotice({ runs, labelOf, own, stop }: {
  runs: ReportRuns | undefined; labelOf: (code: string) => string; own: boolean;
  // Stops the report's run on the server, naming the report: its form under
  // way, or, between two forms, the run itself (its page starts nothing more).
  stop?: (code: string) => Promise<unknown>;
}) {
  const now = runningNow(runs);
  const plan = planGoingOn(runs);
  if (own || (now.length === 0 && !plan)) return null;
  const next = plan && now.length === 0 ? nextOf(plan) : null;
  return (
    <Alert color="blue" data-testid="running-elsewhere" title="Proses laporan ini sedang berjalan">
      {plan && (
        <Group justify="space-between" wrap="nowrap">
          <Text size="sm" data-testid="running-plan">
            Proses {plan.startedBy || 'pengguna lain'}: {plan.started.length} dari {plan.codes.length} dimulai sejak {formatDateTime(plan.startedAt)}.
            {next && ` Menunggu halaman prosesnya memulai ${labelOf(next)}.`}
          </Text>
          {stop && next && <Button size="compact-xs" color="red" variant="light" leftSection={<Square size={12} />}
            data-testid="stop-plan" style={{ flexShrink: 0 }}
            onClick={() => confirmChange('Hentikan proses ini?',
              `Proses ${plan.startedBy || 'pengguna lain'} dihentikan sebelum ${labelOf(next)}: form sesudahnya tidak dijalankan.`,
              'Hentikan', () => void stop(next))}>Hentikan</Button>}
        </Group>
      )}
      {now.map((r) => (
        <Stack key={r.kode} gap={2}>
          <Group justify="space-between" wrap="nowrap">
            <Text size="sm">{labelOf(r.kode)}: {r.progress}% — dimulai oleh {r.startedBy || 'pengguna lain'} pada {formatDateTime(r.startedAt)}</Text>
            {stop && <Button size="compact-xs" color="red" variant="light" leftSection={<Square size={12} />}
              onClick={() => confirmChange(`Hentikan ${labelOf(r.kode)}?`,
                `${labelOf(r.kode)} dimulai oleh ${r.startedBy || 'pengguna lain'} pada ${formatDateTime(r.startedAt)}. Proses dihentikan di server dan tidak dihitung sebagai selesai${plan ? '; bagian proses sesudahnya tidak dijalankan' : ''}.`,
                'Hentikan', () => void stop(r.kode))}>Hentikan</Button>}
          </Group>
          <Progress value={r.progress} animated aria-label={`Progres ${labelOf(r.kode)}`} />
          {r.message && <Text size="xs" c="dimmed">{r.message}</Text>}
        </Stack>
      ))}
      <Text size="xs" mt={4}>Tombol proses dinonaktifkan dan laporan tidak dapat dihapus sampai proses ini berakhir.</Text>
    </Alert>
  );
}

// The report's last run that ended before its last form (stopped, its page
// closed, the server shut down) or with forms that did not end done: what ran,
// what did not, and a button to go on from where it stopped. The same for
// every user who opens the report.
export function PlanNotice({ plan, prefix, runs, labelOf, onResume, onDrop }: {
  plan: ServerPlan; prefix: string; runs: ReportRuns | undefined; labelOf: (code: string) => string;
  onResume: (codes: string[]) => void; onDrop: () => void;
}) {
  const { rest, running } = planRest(plan, runs);
  if (rest.length === 0 && running.length === 0) return null;
  const names = (codes: string[]) => codes.map(labelOf).join(', ');
  return (
    <Alert color="orange" data-testid="run-plan" title="Proses sebelumnya belum selesai">
      <Stack gap="xs">
        <Text size="sm" data-testid="run-plan-end">
          Proses {plan.startedBy || 'pengguna lain'} ({formatDateTime(plan.startedAt)}): {plan.message.replace(/^[^\p{L}]+/u, '')}.
        </Text>
        {running.length > 0 && <Text size="sm">Masih berjalan di server: {names(running)}.</Text>}
        {rest.length > 0 && <Text size="sm" data-testid="run-plan-rest">Belum dijalankan atau tidak selesai: {names(rest)}.</Text>}
        <StepList steps={planSteps(plan, runs)} labelOf={labelOf} runs={runs} prefix={prefix} testId="plan-steps" />
        <Group>
          <Button size="xs" leftSection={<Play size={14} />} disabled={reportBusy(runs) || rest.length === 0}
            onClick={() => onResume(rest)} data-testid="run-resume">
            Lanjutkan dari {labelOf(rest[0] ?? '')}
          </Button>
          <Button size="xs" variant="subtle" leftSection={<X size={14} />} onClick={onDrop}>Abaikan</Button>
        </Group>
      </Stack>
    </Alert>
  );
}

// The outcome of a run in one place at the top: what failed, what a user
// stopped (not a failure), what was skipped and what ended with a warning,
// named at once. A run another page ended between two forms (`stopped`) says
// so in RunControls; here only what failed, stopped or warned.
export function RunSummary({ steps, running, labelOf, prefix = '', stopped = false }: {
  steps: Step[]; running: boolean; labelOf: (code: string) => string; prefix?: string; stopped?: boolean;
}) {
  const { failed, stopped: halted, skipped, warned, notRun: left } = summarize(steps);
  const notRun = stopped ? [] : left;
  const names = (codes: string[]) => codes.map(labelOf).join(', ');
  if (failed.length === 0 && warned.length === 0 && (running || (skipped.length === 0 && notRun.length === 0 && halted.length === 0))) return null;
  return (
    <Alert color={failed.length ? 'red' : 'yellow'} data-testid="run-summary"
      title={failed.length ? `${failed.length} form gagal${running ? ' — proses berlanjut untuk form lain' : ''}`
        : stopped ? 'Perlu diperiksa' : halted.length ? 'Proses dihentikan' : 'Selesai dengan catatan'}>
      {failed.length > 0 && <Text size="sm">Gagal: {names(failed)}</Text>}
      {halted.length > 0 && <Text size="sm">Dihentikan: {names(halted)}</Text>}
      {skipped.length > 0 && <Text size="sm">Dilewati karena form yang dibaca gagal: {names(skipped)}</Text>}
      {notRun.length > 0 && <Text size="sm">Tidak dijalankan: {names(notRun)}</Text>}
      {warned.length > 0 && <Text size="sm">Perlu diperiksa: {names(warned)}</Text>}
      {steps.filter((s) => warned.includes(s.code)).map((s) => {
        const link = remarkLog(s, prefix);
        return link && <Group key={s.code} gap={4}><Text size="xs">{labelOf(s.code)}:</Text>{link}</Group>;
      })}
    </Alert>
  );
}

interface RunControlsProps {
  run: RunState | null;
  prefix: string;
  labelOf: (code: string) => string;
  requestStop: () => void;
  clearRun: () => void;
  idleHint: string;
  // Steps shown before any run, when the page lists what a run will do.
  idleSteps?: Step[];
  // The report's runs on the server, for what the steps alone cannot say.
  runs?: ReportRuns;
  children: ReactNode;
}

// The start buttons (children) with stop and close beside them, then the run's steps.
export function RunControls({ run, prefix, labelOf, requestStop, clearRun, idleHint, idleSteps, runs, children }: RunControlsProps) {
  const running = !!run?.running;
  return (
    <>
      <Group>
        {children}
        <Button leftSection={<Square size={16} />} color="red" variant="light" disabled={!running} onClick={requestStop}
          data-testid="stop-run">
          Hentikan
        </Button>
        {run && !running && <Button variant="subtle" onClick={clearRun}>Tutup hasil</Button>}
      </Group>
      {run && run.prefix !== prefix && <Alert color="blue">Proses berikut milik laporan {run.title}.</Alert>}
      {run?.stopped && <Alert color="orange" data-testid="run-stopped" title={`Proses dihentikan oleh ${run.stopped.by}`}>
        {run.stopped.message.replace(/^[^\p{L}]+/u, '')}.</Alert>}
      {(run || idleSteps) && <StepList steps={run ? run.steps : idleSteps!} labelOf={labelOf} runs={runs}
        prefix={run ? run.prefix : prefix} />}
      {!run && <Text size="sm" c="dimmed">{idleHint}</Text>}
    </>
  );
}
