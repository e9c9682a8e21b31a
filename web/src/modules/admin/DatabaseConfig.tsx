import { Alert, Button, Group, NumberInput, Paper, PasswordInput, SimpleGrid, Stack, Text, TextInput, Title } from '@mantine/core';
import { useMutation, useQuery } from '@tanstack/react-query';
import { useEffect, useState } from 'react';
import { api, ApiError, get, messageOf } from '../../api/client';
import { QueryState, useIsAdmin } from './common';

export interface Db { host: string; port: number; name: string; user: string; password?: string }
export interface Config { server: { bpr_name: string; port: number }; database_main: Db; database_sys: Db; database_ckpn: Db }
type Section = 'database_main' | 'database_sys' | 'database_ckpn';
export const SECTIONS: [Section, string][] = [['database_main', 'Database core banking'], ['database_sys', 'Database sistem'], ['database_ckpn', 'Database CKPN']];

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

export default function DatabaseConfig() {
  const admin = useIsAdmin();
  const q = useQuery({ queryKey: ['config'], queryFn: () => get<Config>('/api/config') });
  const [cfg, setCfg] = useState<Config | null>(null);
  const [answer, setAnswer] = useState<{ ok: boolean; text: string } | null>(null);
  useEffect(() => { if (q.data) setCfg(q.data); }, [q.data]);
  const save = useMutation({
    mutationFn: () => {
      const body = { server: { bpr_name: cfg!.server.bpr_name }, ...databaseSections(cfg!) };
      return api<Record<string, unknown>>('POST', '/api/config', { body });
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
            <Button onClick={() => save.mutate()} loading={save.isPending} disabled={!admin} data-testid="save-config">Simpan konfigurasi</Button>
            {!admin && <Text size="sm" c="dimmed">Hanya administrator yang dapat menyimpan konfigurasi.</Text>}
          </Group>
          {answer && <Alert color={answer.ok ? 'green' : 'red'} data-testid="config-answer">{answer.text}</Alert>}
        </>
      )}
    </Stack>
  );
}
