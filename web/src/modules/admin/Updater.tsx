import { Alert, Badge, Button, Group, List, Paper, Progress, Stack, Text, Title } from '@mantine/core';
import { modals } from '@mantine/modals';
import { notifications } from '@mantine/notifications';
import { useMutation, useQuery } from '@tanstack/react-query';
import { Download, RefreshCw, RotateCcw } from 'lucide-react';
import { useEffect, useState } from 'react';
import { api, ensureOk, get } from '../../api/client';
import { getSession, isAdmin } from '../../auth/session';

interface CheckData {
  // False while the installation takes no updates (a build without a release key, or no manifest address); the message says which.
  configured?: boolean;
  has_update: boolean;
  current_version: string;
  latest_version: string;
  release_date: string;
  title: string;
  changelog: string[] | null;
  mandatory: boolean;
}
interface UpdateProgress {
  status: string;
  progress: number;
  message: string;
  error?: string;
}

// Checking, downloading and restarting into a new version; administrators only.
export function Updater() {
  const admin = isAdmin(getSession());
  const [check, setCheck] = useState<CheckData | null>(null);
  const [started, setStarted] = useState(false);
  const [notice, setNotice] = useState<string | null>(null);
  const look = useMutation({
    mutationFn: () => get<{ success: boolean; data: CheckData; message?: string }>('/api/updater/check').then(ensureOk),
    onSuccess: (r) => {
      setCheck(r.data);
      setNotice(r.data.configured === false ? (r.message ?? 'Pemeriksaan pembaruan belum diatur') : null);
    },
  });
  const progress = useQuery({
    queryKey: ['updater-progress'],
    queryFn: () => get<UpdateProgress>('/api/updater/progress'),
    enabled: admin,
    refetchInterval: started ? 1000 : false,
  });
  const fetchUpdate = useMutation({
    mutationFn: () => api<{ responseMessage: string }>('POST', '/api/updater/download').then(ensureOk),
    onSuccess: (r) => {
      notifications.show({ color: 'blue', message: r.responseMessage });
      progress.refetch().then(() => setStarted(true));
    },
  });
  const restart = useMutation({
    mutationFn: () => api<{ responseMessage: string }>('POST', '/api/updater/restart').then(ensureOk),
    onSuccess: (r) => notifications.show({ color: 'blue', message: r.responseMessage }),
  });
  const p = progress.data;
  const busy = p?.status === 'downloading' || p?.status === 'applying';
  useEffect(() => {
    // The download has ended one way or the other: stop polling.
    if (started && (p?.status === 'done' || p?.status === 'error')) setStarted(false);
  }, [started, p?.status]);
  if (!admin) return null;
  const ready = p?.status === 'done' && check?.has_update;
  return (
    <Paper withBorder p="md" maw={560} data-testid="updater">
      <Stack gap="sm">
        <Group justify="space-between">
          <Title order={5}>Pembaruan aplikasi</Title>
          <Button size="xs" variant="light" leftSection={<RefreshCw size={14} />} loading={look.isPending} onClick={() => look.mutate()}
            data-testid="updater-check">Periksa pembaruan</Button>
        </Group>
        {look.isError && <Alert color="red">{(look.error as Error).message}</Alert>}
        {notice && <Alert color="blue" data-testid="updater-notice">{notice}</Alert>}
        {check && check.configured !== false && !check.has_update && <Text size="sm">Aplikasi sudah versi terbaru ({check.current_version}).</Text>}
        {check?.has_update && (
          <Stack gap={4}>
            <Group gap="xs">
              <Text size="sm">Versi baru <b>{check.latest_version}</b> tersedia (terpasang {check.current_version})</Text>
              {check.mandatory && <Badge color="red" size="sm">Wajib</Badge>}
            </Group>
            {check.title && <Text size="sm" fw={500}>{check.title}</Text>}
            {check.release_date && <Text size="xs" c="dimmed">Rilis {check.release_date}</Text>}
            {check.changelog && check.changelog.length > 0 && (
              <List size="sm">{check.changelog.map((c, i) => <List.Item key={i}>{c}</List.Item>)}</List>
            )}
            <Group>
              <Button size="xs" leftSection={<Download size={14} />} loading={fetchUpdate.isPending} disabled={busy}
                onClick={() => fetchUpdate.mutate()}>Unduh pembaruan</Button>
            </Group>
          </Stack>
        )}
        {p && p.status !== 'idle' && (
          <Stack gap={4} data-testid="updater-progress">
            <Text size="sm">{p.message}</Text>
            <Progress value={p.progress} color={p.status === 'error' ? 'red' : undefined} animated={busy} />
            {p.error && <Alert color="red">{p.error}</Alert>}
          </Stack>
        )}
        {ready && (
          <Button size="xs" color="orange" leftSection={<RotateCcw size={14} />} loading={restart.isPending}
            onClick={() => modals.openConfirmModal({
              title: 'Restart aplikasi',
              children: <Text size="sm">Aplikasi akan berhenti sebentar dan berjalan kembali dengan versi baru. Lanjutkan?</Text>,
              labels: { confirm: 'Restart', cancel: 'Batal' },
              onConfirm: () => restart.mutate(),
            })}>Restart aplikasi</Button>
        )}
      </Stack>
    </Paper>
  );
}
