import { Alert, Autocomplete, Button, FileInput, Group, List, Progress, Select, Stack, Text, Title } from '@mantine/core';
import { notifications } from '@mantine/notifications';
import { useMutation, useQuery } from '@tanstack/react-query';
import { DatabaseBackup, Download, Upload } from 'lucide-react';
import { useRef, useState } from 'react';
import { api, download, getData, streamEvents } from '../../api/client';
import type { ReportRow } from '../../api/types';
import { periodLabel, reportName } from '../../lib/format';
import { reportOption } from '../../lib/reportState';
import { getSession, isAdmin } from '../../auth/session';

interface BackupType {
  value: string;
  label: string;
  // Report code whose prefix the backup is taken for; none for the shared tables.
  kode?: string;
}

export const TYPES: BackupType[] = [
  { value: 'full', label: 'Laporan Bulanan BPR (LAPBUL)', kode: 'LAPBUL' },
  { value: 'slik', label: 'SLIK OJK', kode: 'SLIK' },
  { value: 'scv', label: 'SCV LPS', kode: 'SCV' },
  { value: 'ltbpr', label: 'Laporan Tahunan BPR', kode: 'LTBPR' },
  { value: 'obox', label: 'OBOX', kode: 'OBOX' },
  { value: 'mapping', label: 'Tabel mapping' },
  { value: 'pokok', label: 'Data pokok core banking' },
  { value: 'dbpelaporan', label: 'Seluruh database pelaporan' },
];

interface ProgressState {
  phase: string;
  table: string;
  percent: number;
  message: string;
}

interface Reply {
  success: boolean;
  message: string;
  // Tables of the file whose rows went nowhere (a partial restore).
  skipped?: { table: string; reason: string }[];
}

interface Answer {
  ok: boolean;
  text: string;
  skipped?: Reply['skipped'];
}

export default function Backup() {
  const admin = isAdmin(getSession());
  const [type, setType] = useState('scv');
  const [prefix, setPrefix] = useState<string | null>(null);
  const [target, setTarget] = useState('');
  const [file, setFile] = useState<File | null>(null);
  const [progress, setProgress] = useState<ProgressState | null>(null);
  const [answer, setAnswer] = useState<Answer | null>(null);
  const stop = useRef<AbortController | null>(null);
  const t = TYPES.find((x) => x.value === type) ?? TYPES[0];
  const full = t.value === 'dbpelaporan';

  const reports = useQuery({
    queryKey: ['reports', t.kode],
    queryFn: () => getData<ReportRow[]>('/api/reports', { kode: t.kode! }).then((r) => r ?? []),
    enabled: !!t.kode,
  });
  // A report whose tables are missing is listed, disabled, with what to do about it.
  const reportOptions = (reports.data ?? [])
    .filter((r) => r.prefix_table)
    .map((r) => ({ ...reportOption(r, r.nama_laporan ? reportName(r.nama_laporan) : periodLabel(r.periode)), value: r.prefix_table! }));

  const backup = useMutation({
    mutationFn: () =>
      full
        ? download('GET', '/api/backup/dbpelaporan-full-backup', {}, 'dbpelaporan.kx9backup')
        : download('GET', `/api/backup/${t.value}-backup-file`, { query: { prefixTable: prefix ?? '' } }, `${t.value}.kx9backup`),
    onSuccess: (name) => notifications.show({ color: 'green', message: `Berkas ${name} diunduh` }),
  });

  const restore = useMutation({
    mutationFn: async () => {
      const form = new FormData();
      form.append('file', file!);
      if (!full) form.append('prefixTable', target.trim());
      const watch = new AbortController();
      stop.current = watch;
      setProgress(null);
      streamEvents('/api/backup/progress', (d) => {
        try {
          setProgress(JSON.parse(d) as ProgressState);
        } catch {
          /* a partial event is skipped; the next one follows in 500 ms */
        }
      }, watch.signal).catch(() => undefined);
      try {
        return await api<Reply>('POST', full ? '/api/backup/dbpelaporan-full-restore' : `/api/backup/${t.value}-restore-file`, { form });
      } finally {
        watch.abort();
      }
    },
    onMutate: () => setAnswer(null),
    onSuccess: (r) => setAnswer({ ok: r.success, text: r.message, skipped: r.skipped }),
    onError: (e) => setAnswer({ ok: false, text: (e as Error).message }),
  });

  const needReport = !!t.kode;
  return (
    <Stack>
      <Title order={2}>Backup Data</Title>
      <Text size="sm" c="dimmed">Cadangkan tabel laporan ke berkas .kx9backup, atau pulihkan tabel dari berkas cadangan.</Text>
      <Group align="flex-end">
        <Select label="Jenis backup" w={300} data={TYPES.map(({ value, label }) => ({ value, label }))} value={type}
          allowDeselect={false} data-testid="backup-type"
          onChange={(v) => { if (v) { setType(v); setPrefix(null); } }} />
        {needReport && (
          <Select label="Laporan" w={360} data={reportOptions} value={prefix} onChange={setPrefix} searchable
            placeholder={reports.isLoading ? 'Memuat…' : 'Pilih laporan'} data-testid="backup-report"
            nothingFoundMessage="Belum ada laporan" />
        )}
      </Group>
      <Group>
        <Button leftSection={<Download size={16} />} loading={backup.isPending} disabled={needReport && !prefix}
          onClick={() => backup.mutate()} data-testid="backup-download">Unduh backup</Button>
      </Group>
      {reports.isError && <Alert color="red">{(reports.error as Error).message}</Alert>}

      <Title order={4} mt="lg">Restore</Title>
      {!admin && <Text size="sm" c="dimmed">Hanya administrator yang dapat memulihkan data dari berkas backup.</Text>}
      {admin && (
        <>
          <Text size="sm" c="dimmed">
            {full
              ? 'Seluruh tabel dalam berkas dipulihkan ke database pelaporan.'
              : 'Tabel dalam berkas dipulihkan dengan prefix tujuan; kosongkan prefix untuk tabel tanpa prefix.'}
            {' '}Setiap tabel dipulihkan dalam satu transaksi: bila satu baris gagal, tabel itu tidak berubah.
          </Text>
          <Group align="flex-end">
            <FileInput label="Berkas backup" accept=".kx9backup,.json" value={file} onChange={setFile} w={320} clearable />
            {!full && (
              <Autocomplete label="Prefix tujuan" w={280} data={reportOptions.filter((o) => !o.disabled).map((o) => o.value)} value={target}
                onChange={setTarget} placeholder="mis. 202401_0" disabled={!needReport} data-testid="restore-prefix" />
            )}
            <Button leftSection={<Upload size={16} />} color="orange" disabled={!file} loading={restore.isPending}
              onClick={() => restore.mutate()}>Restore</Button>
          </Group>
          {(restore.isPending || progress) && (
            <Stack gap={4} data-testid="restore-progress">
              <Group gap="xs"><DatabaseBackup size={16} /><Text size="sm">{progress?.message ?? 'Mengunggah berkas…'}</Text></Group>
              <Progress value={progress?.percent ?? 0} animated={restore.isPending} />
              {progress?.table && <Text size="xs" c="dimmed">Tabel: {progress.table}</Text>}
            </Stack>
          )}
          {answer && (
            <Alert color={!answer.ok ? 'red' : answer.skipped?.length ? 'yellow' : 'green'} data-testid="restore-answer">
              {answer.skipped?.length ? (
                <Stack gap={4}>
                  <Text size="sm">Restore hanya sebagian. Tabel berikut dilewati, tidak ada baris berkas yang masuk ke sana:</Text>
                  <List size="sm" data-testid="restore-skipped">
                    {answer.skipped.map((s) => <List.Item key={s.table}>{s.table}: {s.reason}</List.Item>)}
                  </List>
                </Stack>
              ) : answer.text}
            </Alert>
          )}
        </>
      )}
    </Stack>
  );
}
