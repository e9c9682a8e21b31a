import { Alert, Button, FileInput, Group, List, Progress, Select, Stack, Table, Text, Title } from '@mantine/core';
import { modals } from '@mantine/modals';
import { notifications } from '@mantine/notifications';
import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { DatabaseBackup, Download, Upload } from 'lucide-react';
import { useRef, useState } from 'react';
import { api, download, get, getData, streamEvents } from '../../api/client';
import type { ReportRow } from '../../api/types';
import { reportTitle, reportTitleAmong } from '../../lib/format';
import { reportOption } from '../../lib/reportState';
import { getSession, isAdmin } from '../../auth/session';

interface BackupType {
  value: string;
  label: string;
  // Report code whose prefix the backup is taken for; none for the shared tables.
  kode?: string;
}

export const TYPES: BackupType[] = [
  // LAPBUL's tables: the server and stored files name the group "full".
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
  // Tables the file holds empty that had rows: the rows removed.
  dikosongkan?: TableRows[];
  // The file that holds what the restore replaced.
  backupSebelum?: string;
}

interface Answer {
  ok: boolean;
  text: string;
  skipped?: Reply['skipped'];
  emptied?: TableRows[];
  saved?: string;
}

interface TableRows {
  table: string;
  rows: number; // -1: not there (target), or left as it is (file)
}

// What a restore would replace and what the file holds, as the server reads them.
export interface RestorePreview {
  // dikosongkan: the target's tables with rows that the file holds empty.
  target: { module: string; prefix: string; periode: string; database: string; tables: TableRows[]; dikosongkan: TableRows[] };
  berkas: {
    keterangan: boolean; type?: string; module?: string; prefix?: string; periode?: string; database?: string; waktu?: string;
    versi?: string; tables: TableRows[];
  };
  samaPeriode: boolean;
  samaBank: boolean;
  konfirmasiPrefix: string;
  konfirmasiSumber: string;
}

const rowsText = (n: number, missing: string) => (n < 0 ? missing : `${n.toLocaleString('id-ID')} baris`);
const tablesText = (tables: TableRows[]) => tables.map((x) => `${x.table} (${rowsText(x.rows, '-')})`).join(', ');

// The target's and the file's reports by name, each told apart from the other where they would read the same.
function restoreNames(p: RestorePreview): { target: string; file: string } {
  const t = p.target;
  const f = p.berkas;
  const beside = (prefix: string | undefined, module: string | undefined) => (prefix && module === t.module && f.module === t.module ? [prefix] : []);
  return {
    target: t.prefix ? reportTitleAmong(t.module, t.prefix, beside(f.prefix, f.module)) : `tabel template ${t.module}`,
    file: f.prefix ? reportTitleAmong(f.module, f.prefix, beside(t.prefix, t.module)) : `tabel template ${f.module ?? ''}`,
  };
}

// The question before a restore: what goes, what comes, and where they differ.
export function RestoreQuestion({ p }: { p: RestorePreview }) {
  const t = p.target;
  const f = p.berkas;
  const names = restoreNames(p);
  const targetName = names.target;
  return (
    <Stack gap="xs" data-testid="restore-question">
      <Text size="sm">Yang akan diganti: <b>{targetName}</b>, database {t.database}.</Text>
      <Table withTableBorder fz="xs" data-testid="restore-target">
        <Table.Tbody>
          {t.tables.map((x) => (
            <Table.Tr key={x.table}><Table.Td>{x.table}</Table.Td><Table.Td>{rowsText(x.rows, 'tidak ada')}</Table.Td></Table.Tr>
          ))}
        </Table.Tbody>
      </Table>
      {f.keterangan ? (
        <Text size="sm" data-testid="restore-source">
          Isi berkas: <b>{names.file}</b>,
          {' '}backup {f.type}, database {f.database}, dibuat {f.waktu} (versi {f.versi}).
        </Text>
      ) : (
        <Text size="sm" data-testid="restore-source">Berkas dari versi lama tanpa keterangan: periode dan bank asalnya tidak diketahui.</Text>
      )}
      <Text size="xs" c="dimmed">
        Baris dalam berkas: {f.tables.map((x) => `${x.table} ${rowsText(x.rows, 'dibiarkan')}`).join(', ') || 'tidak ada tabel'}
      </Text>
      {t.dikosongkan.length > 0 && (
        <Alert color="orange" data-testid="restore-emptied">
          Kosong di berkas, sehingga dikosongkan: {tablesText(t.dikosongkan)}.
        </Alert>
      )}
      {!p.samaPeriode && (
        <Alert color="red" data-testid="restore-other-period">
          Berkas ini berisi {names.file}, bukan {targetName} (laporan tujuan).
        </Alert>
      )}
      {!p.samaBank && (
        <Alert color="red" data-testid="restore-other-bank">Berkas ini dari database {f.database}, bukan {t.database}.</Alert>
      )}
      <Text size="sm">Isi laporan tujuan disimpan dulu ke berkas cadangan, sehingga restore ini dapat dibatalkan.</Text>
    </Stack>
  );
}

// What a restore of the whole reporting database would replace, as the server reads it.
export interface FullRestorePreview {
  target: { database: string; databasePelaporan: string };
  berkas: { keterangan: boolean; objek: number; database?: string; databasePelaporan?: string; waktu?: string; versi?: string };
  samaBank: boolean;
  konfirmasiPrefix: string;
  konfirmasiSumber: string;
}

// The whole reporting database: every report's tables the file holds are replaced.
function askFullRestore(name: string, p: FullRestorePreview): Promise<boolean> {
  const f = p.berkas;
  return new Promise((resolve) => {
    modals.openConfirmModal({
      title: 'Restore seluruh database pelaporan',
      children: (
        <Stack gap="xs" data-testid="restore-question">
          <Text size="sm">
            Setiap tabel dan view dalam berkas {name} ({f.objek} objek) menggantikan tabel bernama sama di database
            pelaporan <b>{p.target.databasePelaporan}</b>, untuk semua laporan dan semua modul.
          </Text>
          {f.keterangan ? (
            <Text size="sm" data-testid="restore-source">
              Isi berkas: database pelaporan {f.databasePelaporan} dari database {f.database}, dibuat {f.waktu} (versi {f.versi}).
            </Text>
          ) : (
            <Text size="sm" data-testid="restore-source">Berkas dari versi lama tanpa keterangan: bank asalnya tidak diketahui.</Text>
          )}
          {!p.samaBank && (
            <Alert color="red" data-testid="restore-other-bank">Berkas ini dari database {f.database}, bukan {p.target.database}.</Alert>
          )}
          <Text size="sm">Isi database pelaporan disimpan dulu ke berkas cadangan, sehingga restore ini dapat dibatalkan.</Text>
        </Stack>
      ),
      labels: { confirm: 'Ganti database pelaporan', cancel: 'Batal' },
      confirmProps: { color: 'red', 'data-testid': 'confirm-restore' } as Record<string, string>,
      onConfirm: () => resolve(true),
      onCancel: () => resolve(false),
      onClose: () => resolve(false),
    });
  });
}

function askRestore(p: RestorePreview): Promise<boolean> {
  return new Promise((resolve) => {
    modals.openConfirmModal({
      title: 'Restore mengganti isi laporan',
      size: 'lg',
      children: <RestoreQuestion p={p} />,
      labels: { confirm: p.target.prefix ? `Ganti ${restoreNames(p).target}` : 'Ganti tabel', cancel: 'Batal' },
      confirmProps: { color: 'red', 'data-testid': 'confirm-restore' } as Record<string, string>,
      onConfirm: () => resolve(true),
      onCancel: () => resolve(false),
      onClose: () => resolve(false),
    });
  });
}

// The list of what restores replaced, as the server keeps it.
interface SavedCopy {
  name: string;
  type: string;
  module: string;
  prefix: string;
  periode: string;
  waktu: string;
  ukuran: number;
}
interface SavedList {
  aturan: string;
  berkas: SavedCopy[];
}

const sizeText = (n: number) =>
  n >= 1 << 20 ? `${(n / (1 << 20)).toLocaleString('id-ID', { maximumFractionDigits: 1 })} MB` : `${Math.max(1, Math.round(n / 1024)).toLocaleString('id-ID')} KB`;

function downloadSaved(name: string) {
  void download('GET', `/api/backup/saved/${encodeURIComponent(name)}`, {}, name)
    .catch((e: Error) => notifications.show({ color: 'red', message: e.message }));
}

// Every restore first keeps what it replaces on the server; this lists those files and the rule that keeps them.
function SavedCopies() {
  const saved = useQuery({ queryKey: ['backup-saved'], queryFn: () => get<SavedList>('/api/backup/saved') });
  return (
    <Stack gap="xs" data-testid="saved-copies">
      <Title order={4} mt="lg">Isi sebelum restore</Title>
      <Text size="sm" c="dimmed" data-testid="saved-rule">
        {saved.data?.aturan ?? 'Setiap restore menyimpan dulu isi yang diganti di server.'} Waktu dalam WIB.
      </Text>
      {saved.isError && <Alert color="red">{(saved.error as Error).message}</Alert>}
      {saved.data && saved.data.berkas.length === 0 && <Text size="sm">Belum ada berkas.</Text>}
      {saved.data && saved.data.berkas.length > 0 && (
        <Table withTableBorder fz="xs" data-testid="saved-list">
          <Table.Thead>
            <Table.Tr><Table.Th>Waktu</Table.Th><Table.Th>Isi</Table.Th><Table.Th>Ukuran</Table.Th><Table.Th>Berkas</Table.Th></Table.Tr>
          </Table.Thead>
          <Table.Tbody>
            {saved.data.berkas.map((b) => (
              <Table.Tr key={b.name}>
                <Table.Td>{b.waktu}</Table.Td>
                <Table.Td>
                  {b.type === 'dbpelaporan' ? 'Seluruh database pelaporan'
                    : b.prefix ? `${reportTitle(b.module, b.periode)}, backup ${b.type}` : `Tabel template ${b.module}, backup ${b.type}`}
                </Table.Td>
                <Table.Td>{sizeText(b.ukuran)}</Table.Td>
                <Table.Td>
                  <Button size="compact-xs" variant="light" leftSection={<Download size={12} />} onClick={() => downloadSaved(b.name)}>
                    {b.name}
                  </Button>
                </Table.Td>
              </Table.Tr>
            ))}
          </Table.Tbody>
        </Table>
      )}
    </Stack>
  );
}

export default function Backup() {
  const admin = isAdmin(getSession());
  const queries = useQueryClient();
  const [type, setType] = useState('scv');
  const [prefix, setPrefix] = useState<string | null>(null);
  const [target, setTarget] = useState('');
  const [file, setFile] = useState<File | null>(null);
  const [progress, setProgress] = useState<ProgressState | null>(null);
  const [answer, setAnswer] = useState<Answer | null>(null);
  // The file is on its way (past the question): the progress shows from then.
  const [sending, setSending] = useState(false);
  const stop = useRef<AbortController | null>(null);
  // The whole reporting database is the administrator's to take (the server refuses others).
  const types = admin ? TYPES : TYPES.filter((x) => x.value !== 'dbpelaporan');
  const t = types.find((x) => x.value === type) ?? types[0];
  const wholeDatabase = t.value === 'dbpelaporan';

  const reports = useQuery({
    queryKey: ['reports', t.kode],
    queryFn: () => getData<ReportRow[]>('/api/reports', { kode: t.kode! }).then((r) => r ?? []),
    enabled: !!t.kode,
  });
  // A report whose tables are missing is listed, disabled, with what to do about it.
  const rows = (reports.data ?? []).filter((r) => r.prefix_table);
  const reportOptions = rows.map((r) => ({ ...reportOption(r, rows), value: r.prefix_table! }));

  const backup = useMutation({
    mutationFn: () =>
      wholeDatabase
        ? download('GET', '/api/backup/dbpelaporan-full-backup', {}, 'dbpelaporan.kx9backup')
        : download('GET', `/api/backup/${t.value}-backup-file`, { query: { prefixTable: prefix ?? '' } }, `${t.value}.kx9backup`),
    onSuccess: (name) => notifications.show({ color: 'green', message: `Berkas ${name} diunduh` }),
  });

  const restore = useMutation({
    mutationFn: async (): Promise<Reply | null> => {
      const form = new FormData();
      form.append('file', file!);
      if (wholeDatabase) {
        // What the restore replaces is shown first; it goes on only when confirmed.
        const preview = await api<FullRestorePreview>('POST', '/api/backup/dbpelaporan-restore-preview', { form });
        if (!(await askFullRestore(file!.name, preview))) return null;
        form.append('konfirmasiPrefix', preview.konfirmasiPrefix);
        form.append('konfirmasiSumber', preview.konfirmasiSumber);
      } else {
        form.append('prefixTable', target.trim());
        // What the restore replaces is shown first; it goes on only when confirmed.
        const preview = await api<RestorePreview>('POST', `/api/backup/${t.value}-restore-preview`, { form });
        if (!(await askRestore(preview))) return null;
        form.append('konfirmasiPrefix', preview.konfirmasiPrefix);
        form.append('konfirmasiSumber', preview.konfirmasiSumber);
      }
      setSending(true);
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
        return await api<Reply>('POST', wholeDatabase ? '/api/backup/dbpelaporan-full-restore' : `/api/backup/${t.value}-restore-file`, { form });
      } finally {
        watch.abort();
      }
    },
    onMutate: () => setAnswer(null),
    onSettled: () => {
      setSending(false);
      void queries.invalidateQueries({ queryKey: ['backup-saved'] });
    },
    onSuccess: (r) =>
      r && setAnswer({ ok: r.success, text: r.message, skipped: r.skipped, emptied: r.dikosongkan, saved: r.backupSebelum }),
    onError: (e) => setAnswer({ ok: false, text: (e as Error).message }),
  });

  const needReport = !!t.kode;
  return (
    <Stack>
      <Title order={2}>Backup Data</Title>
      <Text size="sm" c="dimmed">Cadangkan tabel laporan ke berkas .kx9backup, atau pulihkan tabel dari berkas cadangan.</Text>
      <Group align="flex-end">
        <Select label="Jenis backup" w={300} data={types.map(({ value, label }) => ({ value, label }))} value={type}
          allowDeselect={false} data-testid="backup-type"
          onChange={(v) => { if (v) { setType(v); setPrefix(null); setTarget(''); } }} />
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
            {wholeDatabase
              ? 'Seluruh tabel dalam berkas dipulihkan ke database pelaporan.'
              : 'Tabel dalam berkas dipulihkan ke laporan tujuan; kosongkan laporan tujuan untuk tabel template (tanpa laporan). Jenis backup harus jenis berkasnya.'}
            {' '}Setiap tabel menjadi persis isi berkas (tabel yang kosong di berkas dikosongkan), dalam satu transaksi: bila satu
            baris gagal, tabel itu tidak berubah.
          </Text>
          <Group align="flex-end">
            <FileInput label="Berkas backup" accept=".kx9backup,.json" value={file} onChange={setFile} w={320} clearable />
            {!wholeDatabase && (
              <Select label="Laporan tujuan" w={360} data={reportOptions.filter((o) => !o.disabled)} value={target || null}
                onChange={(v) => setTarget(v ?? '')} searchable clearable placeholder="Tabel template (tanpa laporan)"
                disabled={!needReport} nothingFoundMessage="Belum ada laporan" data-testid="restore-target" />
            )}
            <Button leftSection={<Upload size={16} />} color="orange" disabled={!file} loading={restore.isPending}
              onClick={() => restore.mutate()}>Restore</Button>
          </Group>
          {(sending || progress) && (
            <Stack gap={4} data-testid="restore-progress">
              <Group gap="xs"><DatabaseBackup size={16} /><Text size="sm">{progress?.message ?? 'Mengunggah berkas…'}</Text></Group>
              <Progress value={progress?.percent ?? 0} animated={sending} />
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
              {answer.skipped?.length && answer.emptied?.length ? (
                <Text size="sm" data-testid="restore-emptied-answer">Dikosongkan (kosong di berkas): {tablesText(answer.emptied)}.</Text>
              ) : null}
              {answer.saved && (
                <Button size="xs" variant="light" mt="xs" leftSection={<Download size={14} />} data-testid="restore-saved"
                  onClick={() => downloadSaved(answer.saved!)}>
                  Unduh isi sebelum restore ({answer.saved})
                </Button>
              )}
            </Alert>
          )}
          <SavedCopies />
        </>
      )}
    </Stack>
  );
}
