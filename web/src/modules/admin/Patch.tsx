import { Alert, Badge, Button, Progress, ScrollArea, Stack, Switch, Table, Text, Title } from '@mantine/core';
import { modals } from '@mantine/modals';
import { useState } from 'react';
import { useMutation, useQuery } from '@tanstack/react-query';
import { Wrench } from 'lucide-react';
import { api, get } from '../../api/client';
import type { JobProgress } from '../../api/types';
import { useIsAdmin } from './common';

interface PatchResult { query: string; success: boolean; error?: string; info?: string }
interface PatchReply { success: boolean; message: string; results: PatchResult[] }

export default function Patch() {
  const admin = useIsAdmin();
  const [onlyWarnings, setOnlyWarnings] = useState(false);
  const confirm = () => modals.openConfirmModal({
    title: 'Jalankan patch aplikasi?',
    children: (
      <Text size="sm">
        Patch membuat dan mengubah tabel sistem (user, role, menu, jadwal), tabel template laporan dan tabel referensi di
        database core banking dan database sistem. Data laporan yang sudah dibuat tidak diubah.
      </Text>
    ),
    labels: { confirm: 'Jalankan patch', cancel: 'Batal' },
    onConfirm: () => run.mutate(),
  });
  // The run answers when it ends; its progress is read meanwhile (and on return to the page).
  const run = useMutation({ mutationFn: () => api<PatchReply>('POST', '/api/patch-aplikasi') });
  const progress = useQuery({
    queryKey: ['patch-progress'],
    queryFn: () => get<JobProgress & { phase?: string; table?: string }>('/api/patch-aplikasi/progress'),
    refetchInterval: (q) => (run.isPending || q.state.data?.status === 'processing' ? 1500 : false),
  });
  const p = progress.data;
  return (
    <Stack>
      <Title order={2}>Patch Aplikasi</Title>
      <Text size="sm" c="dimmed">Membuat dan memperbarui tabel sistem, template laporan dan tabel referensi.</Text>
      {admin ? (
        <Button leftSection={<Wrench size={16} />} w={220} onClick={confirm} loading={run.isPending} disabled={p?.status === 'processing'}>
          Jalankan patch
        </Button>
      ) : <Alert color="gray">Hanya administrator yang dapat menjalankan patch.</Alert>}
      {p && p.status !== 'idle' && (
        <Stack gap={4}>
          <Badge color={p.status === 'done' ? 'green' : p.status === 'error' ? 'red' : 'blue'}>{p.status}</Badge>
          <Progress value={p.progress} animated={p.status === 'processing'} aria-label="Progres patch" />
          <Text size="sm">{p.message}{p.table ? ` (${p.table})` : ''}</Text>
        </Stack>
      )}
      {run.data && (
        <>
          <Alert color={run.data.success ? 'green' : 'yellow'}>{run.data.message}</Alert>
          <Switch label={`Tampilkan hanya peringatan dan kegagalan (${run.data.results.filter((r) => !r.success || r.info).length})`}
            checked={onlyWarnings} onChange={(e) => setOnlyWarnings(e.currentTarget.checked)} data-testid="patch-warnings" />
          <ScrollArea h={500}>
            <Table striped withTableBorder>
              <Table.Thead><Table.Tr><Table.Th>Langkah</Table.Th><Table.Th>Hasil</Table.Th></Table.Tr></Table.Thead>
              <Table.Tbody>
                {run.data.results.filter((r) => !onlyWarnings || !r.success || !!r.info).map((r, i) => (
                  <Table.Tr key={i} bg={r.success ? undefined : 'red.0'}>
                    <Table.Td><Text size="xs" style={{ wordBreak: 'break-all' }}>{r.query}</Text></Table.Td>
                    <Table.Td><Text size="xs" c={r.success ? 'green' : 'red'}>{r.success ? (r.info ?? 'OK') : r.error}</Text></Table.Td>
                  </Table.Tr>
                ))}
              </Table.Tbody>
            </Table>
          </ScrollArea>
        </>
      )}
    </Stack>
  );
}
