import { Alert, Button, CloseButton, Code, Group, NumberInput, ScrollArea, Stack, Switch, Text, TextInput, Title } from '@mantine/core';
import { useDebouncedValue } from '@mantine/hooks';
import { modals } from '@mantine/modals';
import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { Download, Eraser } from 'lucide-react';
import { useState } from 'react';
import { useSearchParams } from 'react-router-dom';
import { del, download, get } from '../../api/client';
import { ok, QueryState, useIsAdmin } from './common';

interface Logs { logs: string[] | null; log_dir: string; count: number }

export default function SystemLog() {
  const admin = useIsAdmin();
  const [limit, setLimit] = useState(200);
  const [auto, setAuto] = useState(true);
  // The search lives in the address, so a run's remark can link to its lines.
  const [params, setParams] = useSearchParams();
  const cari = params.get('cari') ?? '';
  const setCari = (v: string) => setParams(v ? { cari: v } : {}, { replace: true });
  const [search] = useDebouncedValue(cari.trim(), 400);
  const qc = useQueryClient();
  // The server answers the log to administrators only.
  const q = useQuery({
    queryKey: ['system-logs', limit, search],
    queryFn: () => get<Logs>('/api/system/logs', search ? { limit, cari: search } : { limit }),
    enabled: admin, refetchInterval: admin && auto ? 3000 : false,
  });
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
        <TextInput label="Cari" placeholder="semua kata harus ada di baris" value={cari} w={320}
          onChange={(e) => setCari(e.currentTarget.value)} data-testid="log-search"
          rightSection={cari ? <CloseButton size="sm" aria-label="Hapus pencarian" onClick={() => setCari('')} /> : null} />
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
      {q.data && <Text size="xs" c="dimmed" data-testid="log-count">
        {search ? `${q.data.count} baris terakhir yang memuat semua kata "${search}"` : `${q.data.count} baris`} dari {q.data.log_dir}
      </Text>}
      <ScrollArea h={600}>
        {/* Said only once the log is read: an empty answer, not one still on its way. */}
        {q.data && <Code block data-testid="log-lines">{(q.data.logs ?? []).join('\n') || (search ? 'Tidak ada baris yang cocok.' : 'Log kosong.')}</Code>}
      </ScrollArea>
    </Stack>
  );
}
