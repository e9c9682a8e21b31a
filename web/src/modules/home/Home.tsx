import { ActionIcon, Alert, Badge, Button, Group, Loader, Paper, Select, Stack, Table, Text, TextInput, Title } from '@mantine/core';
import { notifications } from '@mantine/notifications';
import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { Plus, Trash2 } from 'lucide-react';
import { useState } from 'react';
import { api, del, getData, post } from '../../api/client';
import type { ReportRow } from '../../api/types';
import { DateInput } from '@mantine/dates';
import 'dayjs/locale/id';
import { formatDate, periodLabel, readDmy } from '../../lib/format';
import { incompleteNote, isIncomplete } from '../../lib/reportState';
import { dueDate, FIXED_REPORTS, recentPeriods } from './dueDates';

const STATUSES = ['Belum Lapor', 'Sudah Lapor'];

interface CustomReport {
  id: number;
  name: string;
  periode: string;
  due: string | null;
  status: string;
}

const color = (s: string) => (s === 'Sudah Lapor' ? 'green' : s === 'Draft' ? 'gray' : 'orange');

function useSetStatus() {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (b: { kode: string; status: string; id?: number; periodeCode?: string }) =>
      post<{ responseMessage: string }>('/api/dashboard/pelaporan/status', b),
    onSuccess: (r) => {
      notifications.show({ color: 'green', message: r.responseMessage });
      qc.invalidateQueries({ queryKey: ['reports'] });
      qc.invalidateQueries({ queryKey: ['dashboard'] });
    },
    onError: (e: Error) => notifications.show({ color: 'red', message: e.message }),
  });
}

function FixedReports() {
  const reports = useQuery({ queryKey: ['reports', 'all'], queryFn: () => getData<ReportRow[]>('/api/reports') });
  const setStatus = useSetStatus();
  const periods = recentPeriods(new Date(), 3);
  const today = new Date().toISOString().slice(0, 10);
  if (reports.isLoading) return <Loader />;
  if (reports.isError) return <Alert color="red">{(reports.error as Error).message}</Alert>;
  return (
    <Table withTableBorder striped data-testid="fixed-reports">
      <Table.Thead><Table.Tr><Table.Th>Laporan</Table.Th><Table.Th>Periode</Table.Th><Table.Th>Batas waktu</Table.Th><Table.Th>Status</Table.Th></Table.Tr></Table.Thead>
      <Table.Tbody>
        {FIXED_REPORTS.flatMap((k) =>
          periods.map((p) => {
            // Only a created report (a row with its tables) carries a status.
            const mine = (reports.data ?? []).filter((r) => r.kode_laporan === k.kode && r.periode === p && r.prefix_table);
            const rows = mine.filter((r) => !isIncomplete(r));
            const broken = mine.find(isIncomplete);
            const status = rows.find((r) => r.status_lapor === 'Sudah Lapor')?.status_lapor ?? rows[0]?.status_lapor ?? 'Belum Lapor';
            const due = dueDate(p, k.dueDay);
            const late = status !== 'Sudah Lapor' && due < today;
            return (
              <Table.Tr key={`${k.kode}-${p}`}>
                <Table.Td>{k.name}{rows.length === 0 && <Text size="xs" c={broken ? 'orange' : 'dimmed'}>{broken ? incompleteNote(broken) : 'belum dibuat'}</Text>}</Table.Td>
                <Table.Td>{periodLabel(p)}</Table.Td>
                <Table.Td c={late ? 'red' : undefined}>{formatDate(due)}{late && ' (terlambat)'}</Table.Td>
                <Table.Td>
                  {rows.length === 0 ? (
                    <Text size="xs" c="dimmed" data-testid={`status-${k.kode}-${p}`}>Buat laporannya dahulu untuk mengatur status</Text>
                  ) : (
                    <Select size="xs" w={150} data={status === 'Draft' ? ['Draft', ...STATUSES] : STATUSES} value={status} allowDeselect={false}
                      aria-label={`Status ${k.name} ${p}`} onChange={(s) => s && setStatus.mutate({ kode: k.kode, status: s, periodeCode: p })}
                      leftSection={<Badge size="xs" circle color={color(status)}> </Badge>} />
                  )}
                </Table.Td>
              </Table.Tr>
            );
          }),
        )}
      </Table.Tbody>
    </Table>
  );
}

function CustomReports() {
  const qc = useQueryClient();
  const list = useQuery({
    queryKey: ['dashboard', 'custom'],
    queryFn: async () => {
      const r = await api<{ responseCode: string; responseMessage?: string; customReports: CustomReport[] }>('GET', '/api/dashboard/pelaporan');
      if (r.responseCode !== '00') throw new Error(r.responseMessage ?? 'Gagal');
      return r.customReports ?? [];
    },
  });
  const [name, setName] = useState('');
  const [periode, setPeriode] = useState('');
  const [deadline, setDeadline] = useState('');
  const [error, setError] = useState<string | null>(null);
  const refresh = (r: { responseMessage: string }) => {
    notifications.show({ color: 'green', message: r.responseMessage });
    qc.invalidateQueries({ queryKey: ['dashboard'] });
  };
  const add = useMutation({
    mutationFn: () => post<{ responseMessage: string }>('/api/dashboard/pelaporan/custom', { nama_laporan: name, periode, deadline }),
    onSuccess: (r) => {
      refresh(r);
      setName('');
      setPeriode('');
      setDeadline('');
    },
  });
  const remove = useMutation({ mutationFn: (id: number) => del<{ responseMessage: string }>(`/api/dashboard/pelaporan/custom/${id}`), onSuccess: refresh });
  const setStatus = useSetStatus();
  const submit = () => {
    if (!name.trim() || !periode.trim()) return setError('Nama laporan dan periode wajib diisi');
    if (!/^\d{4}-\d{2}-\d{2}$/.test(deadline)) return setError('Batas waktu harus berupa tanggal');
    setError(null);
    add.mutate();
  };
  return (
    <Stack>
      <Group align="flex-end">
        <TextInput label="Nama laporan" value={name} onChange={(e) => setName(e.currentTarget.value)} required />
        <TextInput label="Periode" value={periode} onChange={(e) => setPeriode(e.currentTarget.value)} required placeholder="mis. Triwulan I 2025" />
        {/* Written dd/mm/yyyy as every date of the pages, whatever the browser's language. */}
        <DateInput label="Batas waktu" locale="id" valueFormat="DD/MM/YYYY" placeholder="hh/bb/tttt" required clearable data-testid="deadline"
          value={deadline ? new Date(`${deadline}T00:00:00`) : null}
          dateParser={(typed) => { const iso = readDmy(typed); return iso ? new Date(`${iso}T00:00:00`) : null; }}
          onChange={(d) => setDeadline(d ? `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}` : '')} />
        <Button leftSection={<Plus size={16} />} onClick={submit} loading={add.isPending}>Tambah</Button>
      </Group>
      {error && <Text c="red" size="sm" role="alert">{error}</Text>}
      {list.isError && <Alert color="red">{(list.error as Error).message}</Alert>}
      <Table withTableBorder striped>
        <Table.Thead><Table.Tr><Table.Th>Laporan</Table.Th><Table.Th>Periode</Table.Th><Table.Th>Batas waktu</Table.Th><Table.Th>Status</Table.Th><Table.Th /></Table.Tr></Table.Thead>
        <Table.Tbody>
          {(list.data ?? []).map((c) => (
            <Table.Tr key={c.id}>
              <Table.Td>{c.name}</Table.Td>
              <Table.Td>{periodLabel(c.periode)}</Table.Td>
              <Table.Td>{formatDate(c.due?.slice(0, 10) ?? '')}</Table.Td>
              <Table.Td>
                <Select size="xs" w={150} data={STATUSES.includes(c.status) ? STATUSES : [c.status, ...STATUSES]} value={c.status} allowDeselect={false}
                  aria-label={`Status ${c.name}`} onChange={(s) => s && setStatus.mutate({ kode: 'CUSTOM', status: s, id: c.id })} />
              </Table.Td>
              <Table.Td>
                <ActionIcon color="red" variant="subtle" aria-label={`Hapus ${c.name}`} onClick={() => remove.mutate(c.id)}><Trash2 size={16} /></ActionIcon>
              </Table.Td>
            </Table.Tr>
          ))}
        </Table.Tbody>
      </Table>
      {list.data?.length === 0 && <Text c="dimmed" size="sm">Belum ada laporan lain.</Text>}
    </Stack>
  );
}

export default function Home() {
  return (
    <Stack>
      <Title order={2}>Home</Title>
      <Paper withBorder p="md">
        <Title order={4} mb="sm">Laporan wajib</Title>
        <FixedReports />
      </Paper>
      <Paper withBorder p="md">
        <Title order={4} mb="sm">Laporan lainnya</Title>
        <CustomReports />
      </Paper>
    </Stack>
  );
}
