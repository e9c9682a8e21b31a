import { Alert, Badge, Button, Group, Loader, Paper, Select, SimpleGrid, Stack, Text, Title } from '@mantine/core';
import { notifications } from '@mantine/notifications';
import { useMutation, useQuery } from '@tanstack/react-query';
import { Send } from 'lucide-react';
import { useState } from 'react';
import type { ReportRow } from '../../api/types';
import { formatAmount, reportTitle } from '../../lib/format';
import { FinalNotice } from '../../components/reports/FinalNotice';
import { confirmChange } from '../../shell/prompt';
import { compareResume, getResume, getResumeCore, getResumeSelisih, getStatusHasil, SEGMENTS, segmentSource, setStatusKirimAll, setStatusKirimTable } from './api';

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
  const [office, setOffice] = useState('');
  // The offices of the report: the branch codes its facilities carry.
  const offices = useQuery({
    queryKey: ['slik', prefix, 'offices'],
    queryFn: () => segmentSource(SEGMENTS.find((s) => s.key === 'f01')!, prefix).distinct!('kode_kantor_cabang'),
  });
  const resume = useQuery({ queryKey: ['slik', prefix, 'resume', office], queryFn: () => getResume(prefix, office) });
  const core = useQuery({
    queryKey: ['slik', 'resume-core', report.periode, office],
    queryFn: () => getResumeCore(report.periode ?? '', office),
  });
  const cmp = resume.data && core.data && !core.data.error ? compareResume(resume.data.baki_debet, core.data.kredit) : null;
  // A difference is read account by account: when every rupiah has its cause, the two agree.
  const rincian = useQuery({
    queryKey: ['slik', prefix, 'resume-selisih', office],
    queryFn: () => getResumeSelisih(report.periode ?? '', prefix, office),
    enabled: !!cmp && !cmp.match,
  });
  const explained = !!cmp && (cmp.match || rincian.data?.sesuai === true);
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
      <Group justify="space-between" align="flex-end">
        <Title order={5}>Ringkasan laporan</Title>
        <Select label="Kantor" w={220} value={office} onChange={(v) => setOffice(v ?? '')} allowDeselect={false}
          data-testid="resume-office"
          data={[{ value: '', label: 'Semua kantor' },
            ...(offices.data ?? []).filter((o) => o.value !== '').map((o) => ({ value: o.value, label: `${o.value} (${o.count} rekening)` }))]} />
      </Group>
      {/* Figures of results that are not final say so above them. */}
      <FinalNotice module="slik" prefix={prefix} fetchState={getStatusHasil} />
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
        <SimpleGrid cols={{ base: 1, sm: 3 }} data-testid="slik-compare">
          <Figure label="Baki debet core banking (akhir bulan)" value={core.data.error ? core.data.error : core.data.kredit} />
          {cmp && <Figure label="Selisih (laporan − core banking)" value={cmp.diff} />}
          {cmp && (
            <Paper withBorder p="sm">
              <Text size="xs" c="dimmed">Kecocokan</Text>
              <Badge mt={4} color={explained ? 'green' : 'red'} size="lg" data-testid="resume-match" data-match={explained}>
                {cmp.match ? '✓ Sesuai' : explained ? '✓ Sesuai: selisih dijelaskan' : '✗ Tidak sesuai'}
              </Badge>
            </Paper>
          )}
        </SimpleGrid>
      )}
      {cmp && !cmp.match && rincian.isError && <Alert color="red">{(rincian.error as Error).message}</Alert>}
      {cmp && !cmp.match && rincian.data && (
        <Paper withBorder p="sm" data-testid="resume-selisih">
          <Text size="sm" fw={500} mb={4}>Rincian selisih</Text>
          {rincian.data.sebab.map((c) => (
            <Group key={c.kode} justify="space-between" data-cause={c.kode}>
              <Text size="sm" c={c.kode === 'tidak_dijelaskan' ? 'red' : undefined}>
                {c.keterangan} ({formatAmount(c.rekening)} rekening{c.contoh.length ? `: ${c.contoh.join(', ')}` : ''}
                {c.rekening > c.contoh.length ? ', …' : ''})
              </Text>
              <Text size="sm">{formatAmount(c.nominal)}</Text>
            </Group>
          ))}
        </Paper>
      )}
      <Title order={5} mt="md">Status kirim</Title>
      <Text size="sm" c="dimmed">Menandai baris segmen untuk dikirim atau tidak pada file teks SLIK.</Text>
      <Group align="flex-end">
        <Select label="Status" w={160} data={KIRIM} value={value} onChange={(v) => v && setValue(v)} allowDeselect={false} />
        <Button leftSection={<Send size={16} />} variant="light" loading={all.isPending} data-testid="status-kirim-all"
          onClick={() => confirmChange('Terapkan ke semua segmen',
            `Status kirim setiap baris segmen ${SEGMENTS.map((s) => s.key.toUpperCase()).join(', ')} laporan ${reportTitle(report.kode_laporan, report.periode)} ` +
            `akan diganti menjadi "${KIRIM.find((k) => k.value === value)?.label}". Tanda kirim yang ada sekarang tidak disimpan.`,
            'Terapkan', () => all.mutate())}>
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
