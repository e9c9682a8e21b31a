import { Alert, Button, Code, Group, NumberInput, ScrollArea, Stack, Switch, Text, Title } from '@mantine/core';
import { modals } from '@mantine/modals';
import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { Download, Eraser } from 'lucide-react';
import { useState } from 'react';
import { del, download, get } from '../../api/client';
import { ok, QueryState, useIsAdmin } from './common';

interface Logs { logs: string[] | null; log_dir: string; count: number }

export default function SystemLog() {
  const admin = useIsAdmin();
  const [limit, setLimit] = useState(200);
  const [auto, setAuto] = useState(true);
  const qc = useQueryClient();
  // The server answers the log to administrators only.
  const q = useQuery({ queryKey: ['system-logs', limit], queryFn: () => get<Logs>('/api/system/logs', { limit }), enabled: admin, refetchInterval: admin && auto ? 3000 : false });
  const clear = useMutation({ mutationFn: () => del<{ message: string }>('/api/system/logs'), onSuccess: (r) => { ok(r); qc.invalidateQueries({ queryKey: ['system-logs'] }); } });
  if (!admin) {
    return (
      <Stack>
        <Title order={2}>Log Sistem</Title>
        <Alert color="yellow">Log sistem hanya dapat dibuka oleh administrator.</Alert>
      </Stack>
    );
  }
  return (
    <Stack>
      <Title order={2}>Log Sistem</Title>
      <Group align="flex-end">
        <NumberInput label="Jumlah baris terakhir" value={limit} min={10} max={5000} w={180} onChange={(v) => setLimit(Number(v) || 200)} />
        <Switch label="Perbarui otomatis" checked={auto} onChange={(e) => setAuto(e.currentTarget.checked)} />
        <Button variant="light" leftSection={<Download size={16} />} onClick={() => download('GET', '/api/system/logs/download', {}, 'tarvik.log')}>Unduh</Button>
        <Button color="red" variant="light" leftSection={<Eraser size={16} />} onClick={() => modals.openConfirmModal({
          title: 'Kosongkan log', children: <Text size="sm">Kosongkan seluruh isi file log sistem? Pengosongan ini dicatat.</Text>,
          labels: { confirm: 'Kosongkan', cancel: 'Batal' }, confirmProps: { color: 'red' }, onConfirm: () => clear.mutate() })}>
          Kosongkan
        </Button>
      </Group>
      <QueryState q={q} />
      {q.data && <Text size="xs" c="dimmed">{q.data.count} baris dari {q.data.log_dir}</Text>}
      <ScrollArea h={600}>
        <Code block data-testid="log-lines">{(q.data?.logs ?? []).join('\n') || 'Log kosong.'}</Code>
      </ScrollArea>
    </Stack>
  );
}
