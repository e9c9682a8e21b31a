import { Alert, Button, Group, NumberInput, Paper, PasswordInput, SimpleGrid, Stack, Text, TextInput, Title } from '@mantine/core';
import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { useEffect, useState } from 'react';
import { api, ApiError, get, messageOf } from '../../api/client';
import { confirmChange } from '../../shell/prompt';
import { QueryState, useIsAdmin } from './common';

export interface Db { host: string; port: number; name: string; user: string; password?: string }
export interface Config { server: { bpr_name: string; port: number }; database_main: Db; database_sys: Db; database_ckpn: Db }
type Section = 'database_main' | 'database_sys' | 'database_ckpn';
export const SECTIONS: [Section, string][] = [['database_main', 'Database core banking'], ['database_sys', 'Database sistem'], ['database_ckpn', 'Database CKPN']];

// The bank's name a new configuration carries until setup gives the real one.
export const TEMPLATE_BANK = 'PT BPR PQA';

// The three database sections as a save posts them: an empty password keeps the stored one.
export function databaseSections(cfg: Config): Record<string, unknown> {
  const body: Record<string, unknown> = {};
  for (const [s] of SECTIONS) {
    const { password, ...rest } = cfg[s];
    body[s] = password ? { ...rest, password } : rest;
  }
  return body;
}

// `headers`: what the test call carries besides the session (the setup code of the first start).
export function DbSection({ section, label, db, onChange, headers }: {
  section: Section; label: string; db: Db; onChange: (d: Db) => void; headers?: Record<string, string>;
}) {
  const test = useMutation({
    mutationFn: () => api<{ success: boolean; message: string }>('POST', '/api/config/test', { body: { database: db }, headers }),
  });
  return (
    <Paper withBorder p="md" data-section={section}>
      <Title order={5} mb="sm">{label}</Title>
      <SimpleGrid cols={{ base: 1, sm: 2 }}>
        <TextInput label="Host" value={db.host} onChange={(e) => onChange({ ...db, host: e.currentTarget.value })} />
        <NumberInput label="Port" value={db.port} min={1} max={65535} onChange={(v) => onChange({ ...db, port: Number(v) || 0 })} />
        <TextInput label="Nama database" value={db.name} onChange={(e) => onChange({ ...db, name: e.currentTarget.value })} />
        <TextInput label="User" value={db.user} onChange={(e) => onChange({ ...db, user: e.currentTarget.value })} />
        <PasswordInput label="Password" value={db.password ?? ''} placeholder="(tidak diubah bila kosong)" onChange={(e) => onChange({ ...db, password: e.currentTarget.value })} />
      </SimpleGrid>
      <Group mt="sm">
        <Button size="xs" variant="light" onClick={() => test.mutate()} loading={test.isPending}>Tes koneksi</Button>
        {test.data && <Text size="sm" c={test.data.success ? 'green' : 'red'} data-testid="test-answer" data-ok={test.data.success}>{test.data.message}</Text>}
        {test.error && <Text size="sm" c="red" data-testid="test-answer" data-ok={false}>{test.error.message}</Text>}
      </Group>
    </Paper>
  );
}

const where = (d: Db) => `${d.name} di ${d.host}:${d.port}`;
const sameDatabase = (a: Db, b: Db) => a.host === b.host && Number(a.port) === Number(b.port) && a.name === b.name;

// What a save that points the server at other bank databases says before it
// runs: the databases it leaves and reaches, the sessions it ends, the name
// the header will show. Null when the core and system databases stay.
export function switchQuestion(before: Config, after: Config): string | null {
  const moved = (['database_main', 'database_sys'] as const).filter((s) => !sameDatabase(before[s], after[s]));
  if (moved.length === 0) return null;
  const label = (s: Section) => SECTIONS.find(([k]) => k === s)![1];
  const name = after.server.bpr_name.trim();
  const sameName = name === before.server.bpr_name.trim();
  return `${moved.map((s) => `${label(s)}: ${where(before[s])} diganti ${where(after[s])}`).join('; ')}. ` +
    'Laporan, pengguna dan hak akses dibaca dari database yang baru; semua pengguna yang sedang login harus login kembali. ' +
    `Nama BPR di header: "${name}"${sameName ? ' (tidak berubah; ubah kolom Nama BPR bila database ini milik bank lain)' : ''}.`;
}

export default function DatabaseConfig() {
  const admin = useIsAdmin();
  const qc = useQueryClient();
  const q = useQuery({ queryKey: ['config'], queryFn: () => get<Config>('/api/config') });
  const [cfg, setCfg] = useState<Config | null>(null);
  const [answer, setAnswer] = useState<{ ok: boolean; text: string } | null>(null);
  useEffect(() => { if (q.data) setCfg(q.data); }, [q.data]);
  const save = useMutation({
    mutationFn: () => {
      const body = { server: { bpr_name: cfg!.server.bpr_name }, ...databaseSections(cfg!) };
      return api<Record<string, unknown>>('POST', '/api/config', { body });
    },
    // The header shows the saved name at once; the next question compares with what is saved.
    onSettled: () => {
      qc.invalidateQueries({ queryKey: ['tarvik-info'] });
      qc.invalidateQueries({ queryKey: ['config'] });
    },
    onSuccess: (r) => setAnswer({ ok: r.success !== false && r.ok !== false, text: messageOf(r, 'Tersimpan') }),
    onError: (e) => setAnswer({
      ok: false,
      text: e instanceof ApiError && e.status === 403
        ? `${e.message}. Konfigurasi hanya dapat disimpan oleh administrator.`
        : e.message,
    }),
  });
  return (
    <Stack>
      <Title order={2}>Konfigurasi Database</Title>
      <QueryState q={q} />
      {cfg && (
        <>
          <TextInput label="Nama BPR" value={cfg.server.bpr_name} w={400} onChange={(e) => setCfg({ ...cfg, server: { ...cfg.server, bpr_name: e.currentTarget.value } })} />
          {SECTIONS.map(([s, label]) => <DbSection key={s} section={s} label={label} db={cfg[s]} onChange={(d) => setCfg({ ...cfg, [s]: d })} />)}
          <Group>
            <Button loading={save.isPending} disabled={!admin} data-testid="save-config" onClick={() => {
              const question = q.data && switchQuestion(q.data, cfg);
              if (question) confirmChange('Ganti database bank?', question, 'Ganti database', () => save.mutate());
              else save.mutate();
            }}>Simpan konfigurasi</Button>
            {!admin && <Text size="sm" c="dimmed">Hanya administrator yang dapat menyimpan konfigurasi.</Text>}
          </Group>
          {answer && <Alert color={answer.ok ? 'green' : 'red'} data-testid="config-answer">{answer.text}</Alert>}
        </>
      )}
    </Stack>
  );
}
