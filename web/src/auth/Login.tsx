import { Alert, Button, Center, Paper, PasswordInput, Stack, Text, TextInput, Title } from '@mantine/core';
import { useState, type FormEvent } from 'react';
import { api, ApiError, messageOf, type Envelope } from '../api/client';
import { loginHash } from '../lib/sha1';
import { setSession, takeLoginMessage, type SessionUser } from './session';

export function Login() {
  const [username, setUsername] = useState('');
  const [password, setPassword] = useState('');
  const [error, setError] = useState<string | null>(() => takeLoginMessage());
  const [busy, setBusy] = useState(false);

  async function submit(e: FormEvent) {
    e.preventDefault();
    if (!username.trim() || !password.trim()) {
      setError('Username dan password wajib diisi');
      return;
    }
    setBusy(true);
    setError(null);
    try {
      const reply = await api<Envelope<SessionUser[]>>('POST', '/api/auth/login', {
        body: { username: username.trim().toUpperCase(), password: loginHash(password) },
      });
      const user = reply.responseData?.[0];
      if (reply.responseCode !== '00' || !user) throw new Error(messageOf(reply, 'Login gagal'));
      setSession(user);
    } catch (err) {
      setError(err instanceof ApiError || err instanceof Error ? err.message : String(err));
    } finally {
      setBusy(false);
    }
  }

  return (
    <Center mih="100vh" bg="gray.1">
      <Paper withBorder shadow="md" p="xl" w={380} component="form" onSubmit={submit}>
        <Stack>
          <div>
            <Title order={2}>TARVIK</Title>
            <Text c="dimmed" size="sm">Sistem Otomasi Pelaporan Bank</Text>
          </div>
          {error && <Alert color="red" data-testid="login-error">{error}</Alert>}
          <TextInput label="Nama pengguna" value={username} onChange={(e) => setUsername(e.currentTarget.value)}
            autoComplete="username" autoFocus required name="username" />
          <PasswordInput label="Kata sandi" value={password} onChange={(e) => setPassword(e.currentTarget.value)}
            autoComplete="current-password" required name="password" />
          <Button type="submit" loading={busy}>Masuk</Button>
        </Stack>
      </Paper>
    </Center>
  );
}
