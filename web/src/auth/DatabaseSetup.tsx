// What the browser shows before the login while nobody can sign in: the
// database settings, on the server machine itself only, while the databases
// cannot be reached; the login with its next step while only the administrator
// is missing.
import { Alert, Anchor, Button, Center, Code, Group, Loader, Paper, Stack, Text, TextInput, Title } from '@mantine/core';
import { useMutation, useQuery } from '@tanstack/react-query';
import { useEffect, useState, type ReactNode } from 'react';
import { api, get } from '../api/client';
import { databaseSections, DbSection, SECTIONS, TEMPLATE_BANK, type Config } from '../modules/admin/DatabaseConfig';

interface SetupStatus {
  setup_needed: boolean;
  // The databases answer and hold the users; only the administrator is missing.
  no_administrator?: boolean;
  from_server: boolean;
  // Where the server wrote its setup code (told to the server machine only).
  setup_code_file?: string;
}

// The code a save without a login needs, as the server reads it.
const CODE_HEADER = 'X-Setup-Code';

function Frame({ children }: { children: ReactNode }) {
  return (
    <Center mih="100vh" bg="gray.1" p="md">
      <Paper withBorder shadow="md" p="xl" w={760}>
        <Stack>
          <div>
            <Title order={2}>TARVIK</Title>
            <Text c="dimmed" size="sm">Pengaturan database</Text>
          </div>
          {children}
        </Stack>
      </Paper>
    </Center>
  );
}

// The setup code first: the server wrote it into a file only its own user can
// read, so only whoever sits at the server with that user changes its databases.
function SetupCode({ file, onCode }: { file?: string; onCode: (code: string) => void }) {
  const [code, setCode] = useState('');
  const [checking, setChecking] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // A read, not a write: its refusal is said here only.
  const check = async () => {
    const c = code.trim();
    if (!c) return;
    setChecking(true);
    setError(null);
    try {
      await api<Config>('GET', '/api/config', { headers: { [CODE_HEADER]: c } });
      onCode(c);
    } catch (e) {
      setError((e as Error).message);
    } finally {
      setChecking(false);
    }
  };
  return (
    <Frame>
      <TextInput label="Kode setup" value={code} data-testid="setup-code" autoComplete="off"
        description={<>Server menulis kode ini saat mulai ke berkas {file ? <Code>{file}</Code> : 'setup-code.txt di folder konfigurasinya'} (lokasinya juga tertulis di log server). Kode berlaku untuk satu kali simpan.</>}
        onChange={(e) => setCode(e.currentTarget.value)}
        onKeyDown={(e) => { if (e.key === 'Enter') void check(); }} />
      {error && <Alert color="red" data-testid="setup-code-answer">{error}</Alert>}
      <Group justify="flex-end">
        <Button onClick={() => void check()} loading={checking} disabled={!code.trim()} data-testid="setup-code-next">Lanjut</Button>
      </Group>
    </Frame>
  );
}

// `onLogin`: asks the server again whether anyone can sign in; false while nobody can.
function SetupForm({ code, onReady, onLogin }: { code: string; onReady: () => void; onLogin: () => Promise<boolean> }) {
  const headers = { [CODE_HEADER]: code };
  const q = useQuery({ queryKey: ['config', 'setup'], queryFn: () => api<Config>('GET', '/api/config', { headers }) });
  const [cfg, setCfg] = useState<Config | null>(null);
  // The bank's name every page shows; the template's placeholder is no bank's.
  const [bank, setBank] = useState('');
  useEffect(() => {
    if (!q.data) return;
    setCfg(q.data);
    setBank(q.data.server.bpr_name === TEMPLATE_BANK ? '' : q.data.server.bpr_name);
  }, [q.data]);
  // The login only once the databases answer: before that it could only fail.
  const [notYet, setNotYet] = useState(false);
  const save = useMutation({
    mutationFn: () => api<{ ok?: boolean; message?: string }>('POST', '/api/config',
      { body: { server: { bpr_name: bank.trim() }, ...databaseSections(cfg!) }, headers }),
    onSuccess: (r) => { if (r.ok !== false) onReady(); },
  });
  return (
    <Frame>
      <Text size="sm">
        Server belum dapat memakai databasenya. Isi koneksi ketiga database, uji dengan "Tes koneksi", lalu simpan.
        Setelah database terhubung, halaman login akan tampil.
      </Text>
      {q.isError && <Alert color="red">{q.error.message}</Alert>}
      {!cfg && !q.isError && <Loader />}
      {cfg && <TextInput label="Nama BPR" description="Tampil di setiap halaman" required value={bank} w={400}
        placeholder="PT BPR ..." onChange={(e) => setBank(e.currentTarget.value)} data-testid="setup-bank" />}
      {cfg && SECTIONS.map(([s, label]) => (
        <DbSection key={s} section={s} label={label} db={cfg[s]} headers={headers} onChange={(d) => setCfg({ ...cfg, [s]: d })} />
      ))}
      {save.isError && <Alert color="red" data-testid="setup-answer">{save.error.message}</Alert>}
      {notYet && <Alert color="orange" data-testid="setup-login-not-yet">
        Login belum dapat dipakai: database belum terhubung. Simpan koneksi database di atas lebih dulu.
      </Alert>}
      <Group justify="space-between">
        <Anchor component="button" type="button" size="sm" data-testid="setup-to-login"
          onClick={() => void onLogin().then((ok) => setNotYet(!ok))}>Ke halaman login</Anchor>
        <Button onClick={() => save.mutate()} loading={save.isPending} disabled={!cfg || !bank.trim()} data-testid="setup-save">Simpan</Button>
      </Group>
    </Frame>
  );
}

// Shows `children` (the login) unless the databases must be set up first.
export function DatabaseSetup({ children }: { children: ReactNode }) {
  const status = useQuery({
    queryKey: ['config-setup'],
    queryFn: () => get<SetupStatus>('/api/config/setup'),
    retry: false,
  });
  const [ready, setReady] = useState(false);
  const [code, setCode] = useState<string | null>(null);
  if (status.isPending) return <Loader m="xl" />;
  if (ready || status.isError || !status.data.setup_needed) return <>{children}</>;
  // A new installation without an administrator: the login is the way on, not the database settings.
  if (status.data.no_administrator) {
    return (
      <>
        <Alert color="blue" title="Belum ada administrator" data-testid="setup-no-admin" pos="fixed" top={16} left="50%"
          w={560} style={{ transform: 'translateX(-50%)', zIndex: 1 }}>
          Database sudah terhubung, tetapi belum ada user dengan role administrator. Login dengan user yang belum
          memiliki role: selama belum ada administrator, user itu masuk sebagai administrator. Lalu tetapkan role
          administrator bagi user yang mengelola TARVIK di menu Manajemen User.
        </Alert>
        {children}
      </>
    );
  }
  if (!status.data.from_server) {
    return (
      <Frame>
        <Alert color="orange" data-testid="setup-elsewhere">
          Database server belum dapat dipakai. Pengaturan database hanya dapat dilakukan di komputer server itu sendiri:
          buka TARVIK di komputer server melalui alamat localhost.
        </Alert>
        <Group>
          <Button variant="light" onClick={() => status.refetch()}>Periksa lagi</Button>
        </Group>
      </Frame>
    );
  }
  if (code === null) return <SetupCode file={status.data.setup_code_file} onCode={setCode} />;
  const toLogin = async () => {
    const again = await status.refetch();
    return !!again.data && !again.data.setup_needed;
  };
  return <SetupForm code={code} onReady={() => setReady(true)} onLogin={toLogin} />;
}
