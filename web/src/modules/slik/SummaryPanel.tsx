import { Alert, Button, Group, Loader, Paper, Select, SimpleGrid, Stack, Text, Title } from '@mantine/core';
import { notifications } from '@mantine/notifications';
import { useMutation, useQuery } from '@tanstack/react-query';
import { Send } from 'lucide-react';
import { useState } from 'react';
import type { ReportRow } from '../../api/types';
import { formatAmount } from '../../lib/format';
import { getResume, getResumeCore, SEGMENTS, setStatusKirimAll, setStatusKirimTable } from './api';

function Figure({ label, value, count }: { label: string; value: unknown; count?: number }) {
  return (
    <Paper withBorder p="sm">
      <Text size="xs" c="dimmed">{label}</Text>
      <Text fw={600}>{formatAmount(value)}</Text>
      {count !== undefined && <Text size="xs" c="dimmed">{formatAmount(count)} rekening</Text>}
    </Paper>
  );
}

const KIRIM = [
  { value: '1', label: 'Kirim' },
  { value: '0', label: 'Tidak dikirim' },
];

export function SummaryPanel({ report }: { report: ReportRow }) {
  const prefix = report.prefix_table ?? '';
  const resume = useQuery({ queryKey: ['slik', prefix, 'resume'], queryFn: () => getResume(prefix) });
  const core = useQuery({ queryKey: ['slik', 'resume-core', report.periode], queryFn: () => getResumeCore(report.periode ?? '') });
  const [table, setTable] = useState<string | null>(null);
  const [value, setValue] = useState('1');
  const shown = (m?: string) => notifications.show({ color: 'green', message: m ?? 'Tersimpan' });
  const failed = (e: Error) => notifications.show({ color: 'red', message: e.message });
  const all = useMutation({ mutationFn: () => setStatusKirimAll(prefix, Number(value)), onSuccess: (r) => shown(r.responseMessage), onError: failed });
  const one = useMutation({
    mutationFn: () => setStatusKirimTable(prefix, table!, Number(value)),
    onSuccess: (r) => shown(r.responseMessage),
    onError: failed,
  });
  const r = resume.data;
  return (
    <Stack>
      <Title order={5}>Ringkasan laporan</Title>
      {resume.isLoading && <Loader />}
      {resume.isError && <Alert color="red">{(resume.error as Error).message}</Alert>}
      {r && (
        <SimpleGrid cols={{ base: 1, sm: 3 }} data-testid="slik-resume">
          <Figure label="Baki debet aktif" value={r.baki_debet} count={r.jumlah_aktif} />
          <Figure label="Nominal lunas" value={r.nominal_lunas} count={r.jumlah_lunas} />
          <Figure label="Nominal debius" value={r.nominal_debius} count={r.jumlah_debius} />
        </SimpleGrid>
      )}
      {core.data && (
        <Text size="sm">
          Baki debet di core banking untuk periode ini:{' '}
          <b>{core.data.error ? core.data.error : formatAmount(core.data.kredit)}</b>
        </Text>
      )}
      <Title order={5} mt="md">Status kirim</Title>
      <Text size="sm" c="dimmed">Menandai baris segmen untuk dikirim atau tidak pada file teks SLIK.</Text>
      <Group align="flex-end">
        <Select label="Status" w={160} data={KIRIM} value={value} onChange={(v) => v && setValue(v)} allowDeselect={false} />
        <Button leftSection={<Send size={16} />} variant="light" loading={all.isPending} onClick={() => all.mutate()}>
          Terapkan ke semua segmen
        </Button>
        <Select label="Segmen" w={260} placeholder="Pilih segmen" value={table} onChange={setTable}
          data={SEGMENTS.map((s) => ({ value: `slik_${s.key}`, label: s.label }))} />
        <Button variant="light" disabled={!table} loading={one.isPending} onClick={() => one.mutate()}>
          Terapkan ke segmen
        </Button>
      </Group>
    </Stack>
  );
}
