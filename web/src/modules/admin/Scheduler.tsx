import { Alert, Button, Group, NumberInput, Select, Stack, Switch, Table, Text, Title } from '@mantine/core';
import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { Play, Save } from 'lucide-react';
import { useState } from 'react';
import { getData, post } from '../../api/client';
import { formatDateTime } from '../../lib/format';
import { ok, QueryState, useIsAdmin } from './common';

interface Task {
  id: number; task_name: string; description: string | null; enabled: number; schedule_type: string;
  day_of_month: number; hour: number; minute: number; period_mode: string | null;
  last_run: string | null; last_status: string | null; last_error: string | null;
}

function TaskRow({ t, editable, admin }: { t: Task; editable: boolean; admin: boolean }) {
  const [d, setD] = useState(t);
  const qc = useQueryClient();
  const dirty = JSON.stringify(d) !== JSON.stringify(t);
  const save = useMutation({
    mutationFn: () => post<{ responseMessage: string }>('/api/scheduler/config/', {
      task_name: d.task_name, enabled: d.enabled, schedule_type: d.schedule_type, day_of_month: d.day_of_month,
      hour: d.hour, minute: d.minute, period_mode: d.period_mode,
    }),
    onSuccess: (r) => { ok(r); qc.invalidateQueries({ queryKey: ['scheduler'] }); },
  });
  const run = useMutation({
    mutationFn: () => post<{ responseMessage: string }>(`/api/scheduler/config/${encodeURIComponent(t.task_name)}/run`),
    // The run is recorded on the server at once: the row shows it and follows it to its end.
    onSuccess: (r) => { ok(r); qc.invalidateQueries({ queryKey: ['scheduler'] }); },
  });
  return (
    <Table.Tr>
      <Table.Td><Text fw={600}>{t.task_name}</Text><Text size="xs" c="dimmed">{t.description}</Text></Table.Td>
      <Table.Td><Switch checked={d.enabled === 1} disabled={!editable} aria-label={`Aktifkan ${t.task_name}`} onChange={(e) => setD({ ...d, enabled: e.currentTarget.checked ? 1 : 0 })} /></Table.Td>
      <Table.Td><NumberInput size="xs" w={70} min={1} max={31} value={d.day_of_month} disabled={!editable} aria-label="Tanggal" onChange={(v) => setD({ ...d, day_of_month: Number(v) || 1 })} /></Table.Td>
      <Table.Td>
        <Group gap={4} wrap="nowrap">
          <NumberInput size="xs" w={60} min={0} max={23} value={d.hour} disabled={!editable} aria-label="Jam" onChange={(v) => setD({ ...d, hour: Number(v) || 0 })} />
          <NumberInput size="xs" w={60} min={0} max={59} value={d.minute} disabled={!editable} aria-label="Menit" onChange={(v) => setD({ ...d, minute: Number(v) || 0 })} />
        </Group>
      </Table.Td>
      <Table.Td>
        <Select size="xs" w={170} disabled={!editable} aria-label="Periode" value={d.period_mode ?? 'PREVIOUS_MONTH'} allowDeselect={false}
          data={[{ value: 'PREVIOUS_MONTH', label: 'Bulan sebelumnya' }, { value: 'CURRENT_MONTH', label: 'Bulan berjalan' }]}
          onChange={(v) => setD({ ...d, period_mode: v })} />
      </Table.Td>
      <Table.Td data-testid={`last-run-${t.task_name}`}><Text size="xs">{t.last_run ? formatDateTime(t.last_run) : '-'}</Text><Text size="xs" c={t.last_error ? 'red' : 'dimmed'}>{t.last_status}{t.last_error ? `: ${t.last_error}` : ''}</Text></Table.Td>
      <Table.Td>
        <Group gap={4} wrap="nowrap">
          {editable && <Button size="xs" leftSection={<Save size={14} />} disabled={!dirty} loading={save.isPending} onClick={() => save.mutate()}>Simpan</Button>}
          {admin && (
            <Button size="xs" variant="light" leftSection={<Play size={14} />} loading={run.isPending} onClick={() => run.mutate()}
              title="Mencatat jalannya jadwal; tidak membuat atau menghitung laporan">Jalankan</Button>
          )}
        </Group>
      </Table.Td>
    </Table.Tr>
  );
}

// Changing the schedule and running a task now are the administrator's; others only read it.
export default function Scheduler() {
  const admin = useIsAdmin();
  const q = useQuery({
    queryKey: ['scheduler'], queryFn: () => getData<Task[]>('/api/scheduler/config/'),
    // A run under way ends within seconds: read again until it has.
    refetchInterval: (query) => ((query.state.data ?? []).some((t) => t.last_status === 'RUNNING') ? 1000 : false),
  });
  return (
    <Stack>
      <Title order={2}>Scheduler Config</Title>
      <Text size="sm" c="dimmed">Jadwal bulanan tugas laporan (zona waktu Asia/Jakarta).</Text>
      <Alert color="yellow" data-testid="scheduler-note" title="Jadwal tidak membuat laporan">
        Jalannya jadwal hanya dicatat (status RUNNING lalu SUCCESS); tidak ada laporan yang dibuat atau dihitung. Buat dan
        proses laporan dari menu Proses Laporan modulnya.
      </Alert>
      <QueryState q={q} />
      <Table striped withTableBorder>
        <Table.Thead><Table.Tr><Table.Th>Tugas</Table.Th><Table.Th>Aktif</Table.Th><Table.Th>Tanggal</Table.Th><Table.Th>Jam : menit</Table.Th><Table.Th>Periode</Table.Th><Table.Th>Terakhir</Table.Th><Table.Th /></Table.Tr></Table.Thead>
        <Table.Tbody>{(q.data ?? []).map((t) => <TaskRow key={`${t.id}-${t.last_run}-${t.enabled}-${t.hour}-${t.minute}-${t.day_of_month}`} t={t} editable={admin} admin={admin} />)}</Table.Tbody>
      </Table>
    </Stack>
  );
}
