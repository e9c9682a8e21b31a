import { Alert, Badge, Button, Code, Group, ScrollArea, SegmentedControl, Stack, Table, Text, Textarea, Title, UnstyledButton } from '@mantine/core';
import { useMutation, useQuery } from '@tanstack/react-query';
import { Play, Trash2 } from 'lucide-react';
import { useState } from 'react';
import { api, get, getData, post } from '../../api/client';
import { formatDateTime } from '../../lib/format';
import { getSession, isAdmin } from '../../auth/session';
import { confirmChange } from '../../shell/prompt';

type Target = 'laporan' | 'sys' | 'scv';
const ROUTES: Record<Target, string> = { laporan: '/api/raw-query', sys: '/api/raw-query-sys', scv: '/api/raw-query-scv' };
// Where each route runs its statement (the SCV route uses the core-banking connection too).
const TARGET_LABELS: Record<Target, string> = {
  laporan: 'Core banking', sys: 'Database sistem', scv: 'SCV (koneksi core banking)',
};
const HISTORY = 'tarvik.sql.history';

interface Answer {
  responseCode: string;
  responseMessage: string;
  responseData: Record<string, unknown>[] | null;
  query?: string;
}
interface HistoryItem {
  query: string;
  target: Target;
  at: string;
  ok: boolean;
  note: string;
}

function loadHistory(): HistoryItem[] {
  try {
    return JSON.parse(sessionStorage.getItem(HISTORY) ?? '[]') as HistoryItem[];
  } catch {
    return [];
  }
}

// The names a SELECT list gives its columns, in order ("a", "t.b", "x AS c",
// "`d`"); empty when the list cannot be read so simply (a star, no FROM).
export function selectNames(query: string): string[] {
  const m = /^\s*select\s+(?:distinct\s+)?([\s\S]*?)\s+from\s/i.exec(query);
  if (!m) return [];
  const parts: string[] = [];
  let depth = 0;
  let cur = '';
  for (const ch of m[1]) {
    if (ch === '(') depth++;
    if (ch === ')') depth--;
    if (ch === ',' && depth === 0) {
      parts.push(cur);
      cur = '';
    } else cur += ch;
  }
  parts.push(cur);
  return parts.map((p) => {
    const alias = /\s(?:as\s+)?[`"']?([\w$]+)[`"']?\s*$/i.exec(p.trim());
    const bare = p.trim().replace(/[`"']/g, '');
    return alias && /\s/.test(p.trim()) ? alias[1] : bare.split('.').pop() ?? bare;
  });
}

// The reply's objects carry their keys in name order; the statement's own
// order is restored where its SELECT list names the columns.
export function resultColumns(rows: Record<string, unknown>[], query = ''): string[] {
  const seen = new Set<string>();
  for (const r of rows) for (const k of Object.keys(r)) seen.add(k);
  const keys = [...seen];
  const order = selectNames(query).map((n) => n.toLowerCase());
  const pos = (k: string) => {
    const i = order.indexOf(k.toLowerCase());
    return i < 0 ? order.length : i;
  };
  return keys.map((k, i) => ({ k, i })).sort((a, b) => pos(a.k) - pos(b.k) || a.i - b.i).map((x) => x.k);
}

// The database a change writes to: the one its table names ("db.t", "`db`.`t`"),
// else the one the target runs on.
export function changedDatabase(query: string, runsOn: string): string {
  const m = /^\s*(?:update(?:\s+low_priority|\s+ignore)*|(?:insert|replace)(?:\s+low_priority|\s+delayed|\s+high_priority|\s+ignore)*(?:\s+into)?|delete(?:\s+low_priority|\s+quick|\s+ignore)*\s+from|truncate(?:\s+table)?|(?:alter|drop|create)(?:\s+temporary)?\s+table(?:\s+if\s+(?:not\s+)?exists)?)\s+`?([\w$]+)`?\s*\.\s*`?[\w$]+/i.exec(query);
  return m ? m[1] : runsOn;
}

// MariaDB's own words after an Indonesian sentence the clerk reads first.
const SERVER_ERRORS: Record<number, string> = {
  1064: 'Pernyataan SQL tidak dapat dibaca server: periksa penulisannya',
  1054: 'Kolom yang disebut tidak ada',
  1146: 'Tabel yang disebut tidak ada',
  1049: 'Database yang disebut tidak ada',
  1044: 'Akun konsol tidak berhak atas database ini',
  1142: 'Akun konsol tidak berhak menjalankan perintah ini pada tabel tersebut',
  1227: 'Akun konsol tidak berhak menjalankan perintah ini',
  1062: 'Sudah ada baris dengan kunci yang sama',
  1451: 'Baris ini masih dirujuk tabel lain',
  1452: 'Baris yang dirujuk tidak ada',
  1969: 'Query melebihi batas waktu',
  3024: 'Query melebihi batas waktu',
};
export function consoleError(message: string): string {
  const m = /Error (\d+) \([0-9A-Z]+\): ([\s\S]*)$/.exec(message);
  if (!m) return message;
  const said = SERVER_ERRORS[Number(m[1])] ?? 'Server database menolak pernyataan ini';
  return `${said}. Pesan server (kode ${m[1]}): ${m[2]}`;
}

// Statements that only read; anything else changes data and is confirmed first.
// As the server reads it: comments and opening parentheses before the first word.
export const isRead = (query: string) =>
  /^(\s|\(|\/\*[\s\S]*?\*\/|(--(\s|$)|#)[^\n]*(\n|$))*(select|show|desc|describe|explain|with)\b/i.test(query);

// How the console would read a statement, without running it: why it would refuse it, and whether it is a change.
interface ConsoleCheck {
  refusal: string;
  change: boolean;
}

// The console's own database account: the database holds the console to what it may touch.
interface ConsoleAccount {
  ready: boolean;
  account: string;
  problem: string;
  by_server: boolean;
  server_host: string;
  server_account: string;
  matched: string;
  statements: string[];
}

// Until the account works the console runs nothing: the page says why and lists
// what the bank's IT person runs once as a database administrator.
function AccountNotice({ onCheck }: { onCheck: () => void }) {
  const q = useQuery({ queryKey: ['console-account'], queryFn: () => getData<ConsoleAccount>('/api/raw-query-account') });
  if (!q.data || q.data.ready) return null;
  const a = q.data;
  return (
    <Alert color="orange" title="Akun database konsol belum siap" data-testid="console-account">
      <Stack gap="xs">
        <Text size="sm">{a.problem}</Text>
        <Text size="sm">
          Konsol SQL berjalan dengan akun database sendiri {a.account && <Code>{a.account}</Code>} yang hanya memegang hak
          pada database core banking, database laporan dan tabel database sistem selain tabel milik sistem. Akun server
          tidak berhak membuatnya: minta administrator database menjalankan pernyataan berikut sekali (sebagai akun
          yang berhak membuat akun dan memberi hak), lalu periksa lagi.
        </Text>
        {a.server_host && (
          <Text size="sm" data-testid="console-account-host">
            Koneksi server datang dari host <Code>{a.server_host}</Code> (MariaDB mencocokkannya sebagai{' '}
            <Code>{a.server_account}</Code>); akun konsol dibuat untuk host yang sama, yang dicocokkan MariaDB lebih dulu.
          </Text>
        )}
        <Text size="sm">
          Ganti <Code>{'<kata sandi konsol>'}</Code> dengan kata sandi pilihan Anda, lalu tulis kata sandi yang sama di
          berkas konfigurasi server, bagian <Code>sql_console</Code>, kunci <Code>password</Code>.
        </Text>
        <Code block data-testid="console-account-statements">{a.statements.map((st) => `${st};`).join('\n')}</Code>
        <Group><Button size="xs" variant="light" onClick={() => { void q.refetch(); onCheck(); }}>Periksa lagi</Button></Group>
      </Stack>
    </Alert>
  );
}

function cell(v: unknown): string {
  if (v === null || v === undefined) return 'NULL';
  if (typeof v === 'number') return v.toLocaleString('id-ID', { maximumFractionDigits: 10 });
  return typeof v === 'object' ? JSON.stringify(v) : String(v);
}

export default function SqlAnalyzer() {
  const admin = isAdmin(getSession());
  const [query, setQuery] = useState('');
  const [target, setTarget] = useState<Target>('laporan');
  const [history, setHistory] = useState<HistoryItem[]>(loadHistory);
  const [answer, setAnswer] = useState<Answer | null>(null);
  const [error, setError] = useState<string | null>(null);

  // The names of the databases the targets run on, for the question before a change.
  const names = useQuery({
    queryKey: ['config'], enabled: admin,
    queryFn: () => get<{ database_main: { name: string }; database_sys: { name: string } }>('/api/config'),
  });
  const account = useQuery({ queryKey: ['console-account'], enabled: admin, queryFn: () => getData<ConsoleAccount>('/api/raw-query-account') });
  const runsOn = (t: Target) => (t === 'sys' ? names.data?.database_sys.name : names.data?.database_main.name) ?? TARGET_LABELS[t];
  const now = () => formatDateTime(new Date());
  const remember = (item: HistoryItem) => {
    const next = [item, ...history].slice(0, 50);
    sessionStorage.setItem(HISTORY, JSON.stringify(next));
    setHistory(next);
  };

  const run = useMutation({
    mutationFn: (v: { query: string; target: Target }) => api<Answer>('POST', ROUTES[v.target], { body: { query: v.query } }),
    onMutate: () => {
      setError(null);
      setAnswer(null);
    },
    onSuccess: (r, v) => {
      const ok = r.responseCode === '00';
      if (ok) setAnswer({ ...r, query: v.query });
      else setError(consoleError(r.responseMessage));
      const change = r.responseData?.length === 1 && 'updateCount' in r.responseData[0];
      const note = !ok ? consoleError(r.responseMessage) : change ? `${cell(r.responseData![0].updateCount)} baris berubah` : `${r.responseData?.length ?? 0} baris`;
      remember({ query: v.query, target: v.target, at: now(), ok, note });
    },
    onError: (e, v) => {
      setError(consoleError((e as Error).message));
      remember({ query: v.query, target: v.target, at: now(), ok: false, note: consoleError((e as Error).message) });
    },
  });

  if (!admin) {
    return (
      <Stack>
        <Title order={2}>SQL Analyzer</Title>
        <Alert color="orange" data-testid="admin-only">Halaman ini hanya untuk administrator.</Alert>
      </Stack>
    );
  }

  const rows = answer?.responseData ?? [];
  const isChange = rows.length === 1 && 'updateCount' in rows[0];
  const cols = isChange ? [] : resultColumns(rows, answer?.query ?? '');
  // What the server would refuse anyway is said at once, never asked about: the console's account not ready, or
  // the statement's kind, file access or tables as the server reads them. A change is sent only after a
  // confirmation naming the database it changes.
  const submit = async () => {
    if (!query.trim()) return;
    const sent = { query, target };
    setError(null);
    setAnswer(null);
    const refused = (why: string) => {
      setError(why);
      remember({ ...sent, at: now(), ok: false, note: why });
    };
    if (account.data && !account.data.ready) return refused(`Akun database konsol belum siap: ${account.data.problem}`);
    // When the check cannot be read the page asks as before; the server still refuses.
    const check = await post<{ responseData: ConsoleCheck }>('/api/raw-query-check', { query }).then((r) => r.responseData, () => null);
    if (check?.refusal) return refused(check.refusal);
    if (check ? !check.change : isRead(query)) return run.mutate(sent);
    const db = changedDatabase(query, runsOn(target));
    confirmChange(`Ubah data di database ${db}?`,
      `Pernyataan ini mengubah data di database ${db} dan tidak dapat dibatalkan: ${query.trim().slice(0, 200)}`,
      'Jalankan perubahan', () => run.mutate(sent));
  };
  return (
    <Stack>
      <Title order={2}>SQL Analyzer</Title>
      <Text size="sm" c="dimmed">
        Satu pernyataan per eksekusi. Query baca dijalankan dalam transaksi baca-saja dengan batas waktu, batas baris dan batas ukuran;
        setiap perubahan dicatat di log sistem. Komentar yang dijalankan server (/*! … */) dan karakter kontrol ditolak.
      </Text>
      <AccountNotice onCheck={() => setError(null)} />
      <SegmentedControl value={target} onChange={(v) => setTarget(v as Target)} w={560}
        data={(Object.keys(TARGET_LABELS) as Target[]).map((t) => ({ value: t, label: TARGET_LABELS[t] }))} />
      <Text size="xs" c="dimmed">
        Pernyataan dijalankan pada database {TARGET_LABELS[target]}; tabel laporan dicapai dengan nama database laporan di depannya.
      </Text>
      <Textarea label="Pernyataan SQL" autosize minRows={5} maxRows={16} value={query} data-testid="sql-query"
        styles={{ input: { fontFamily: 'monospace' } }} onChange={(e) => setQuery(e.currentTarget.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) void submit();
        }} />
      <Group>
        <Button leftSection={<Play size={16} />} disabled={!query.trim()} loading={run.isPending} data-testid="sql-run"
          onClick={() => void submit()}>Jalankan</Button>
        <Text size="xs" c="dimmed">Ctrl+Enter untuk menjalankan</Text>
      </Group>
      {error && <Alert color="red" data-testid="sql-error">{error}</Alert>}
      {answer && isChange && (
        <Alert color="green" data-testid="sql-change">{answer.responseMessage}: {cell(rows[0].updateCount)} baris berubah</Alert>
      )}
      {answer && !isChange && (
        <Stack gap={4}>
          <Text size="sm" data-testid="sql-message">{answer.responseMessage} — {rows.length} baris</Text>
          {rows.length > 0 && (
            <ScrollArea h={Math.min(480, 40 + rows.length * 34)}>
              <Table striped withTableBorder stickyHeader data-testid="sql-result">
                <Table.Thead><Table.Tr>{cols.map((c) => <Table.Th key={c}>{c}</Table.Th>)}</Table.Tr></Table.Thead>
                <Table.Tbody>
                  {rows.map((r, i) => (
                    <Table.Tr key={i}>{cols.map((c) => <Table.Td key={c} data-col={c}>{cell(r[c])}</Table.Td>)}</Table.Tr>
                  ))}
                </Table.Tbody>
              </Table>
            </ScrollArea>
          )}
        </Stack>
      )}
      <Group justify="space-between" mt="md">
        <Title order={5}>Riwayat sesi ini</Title>
        {history.length > 0 && (
          <Button size="xs" variant="subtle" leftSection={<Trash2 size={14} />}
            onClick={() => { sessionStorage.removeItem(HISTORY); setHistory([]); }}>Bersihkan</Button>
        )}
      </Group>
      {history.length === 0 && <Text size="sm" c="dimmed">Belum ada pernyataan yang dijalankan.</Text>}
      <Stack gap={4} data-testid="sql-history">
        {history.map((h, i) => (
          <UnstyledButton key={i} onClick={() => { setQuery(h.query); setTarget(h.target); }} title="Pakai lagi">
            <Group gap="xs" wrap="nowrap">
              <Badge size="xs" color={h.ok ? 'green' : 'red'}>{h.at}</Badge>
              <Badge size="xs" variant="outline">{TARGET_LABELS[h.target]}</Badge>
              <Text size="sm" ff="monospace" truncate maw={600}>{h.query}</Text>
              <Text size="xs" c="dimmed" truncate maw={300}>{h.note}</Text>
            </Group>
          </UnstyledButton>
        ))}
      </Stack>
    </Stack>
  );
}
