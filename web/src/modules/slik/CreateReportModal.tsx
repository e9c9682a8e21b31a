import { Button, Checkbox, Group, Modal, NumberInput, Select, Stack, Text, TextInput } from '@mantine/core';
import { modals } from '@mantine/modals';
import { notifications } from '@mantine/notifications';
import { useMutation, useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { getSession } from '../../auth/session';
import { JENIS_LAPBUL, monthName } from '../../lib/format';
import { createReport, reportsKey, type CreateBody, type Kode, type Overlap } from './api';

const months = Array.from({ length: 12 }, (_, i) => ({ value: String(i + 1), label: monthName(i + 1) }));
const jenisOptions = Object.entries(JENIS_LAPBUL).map(([value, label]) => ({ value, label }));

export function CreateReportModal({ kode, onClose }: { kode: Kode; onClose: () => void }) {
  const lunas = kode === 'SLIK_LUNAS';
  const now = new Date();
  const prev = new Date(now.getFullYear(), now.getMonth() - 1, 1);
  const [tahun, setTahun] = useState<number>(prev.getFullYear());
  const [bulan, setBulan] = useState<string>(String(prev.getMonth() + 1));
  const [jenis, setJenis] = useState('0');
  const [surat, setSurat] = useState('');
  const [salin, setSalin] = useState(false);
  const [mulai, setMulai] = useState('');
  const [selesai, setSelesai] = useState('');
  const [error, setError] = useState<string | null>(null);
  const qc = useQueryClient();

  const askReplace = (body: CreateBody, list: Overlap[]) =>
    modals.openConfirmModal({
      title: 'Periode lunas bertumpang tindih',
      children: (
        <Stack gap={4}>
          <Text size="sm">Rentang tanggal ini bertumpang tindih dengan laporan lunas berikut:</Text>
          {list.map((o) => (
            <Text size="sm" key={o.id}>• {o.prefix_table} ({o.tgl_mulai} s.d. {o.tgl_akhir})</Text>
          ))}
          <Text size="sm">Ganti laporan tersebut dengan laporan baru?</Text>
        </Stack>
      ),
      labels: { confirm: 'Ganti', cancel: 'Batal' },
      confirmProps: { color: 'red', 'data-testid': 'confirm-replace' } as Record<string, string>,
      onConfirm: () => create.mutate({ ...body, force: true }),
    });

  const create = useMutation({
    mutationFn: createReport,
    onSuccess: (r, body) => {
      if (r.responseCode === '01') return askReplace(body, r.overlapping ?? []);
      notifications.show({ color: 'green', message: r.responseMessage ?? 'Laporan baru berhasil dibuat' });
      qc.invalidateQueries({ queryKey: reportsKey(kode) });
      onClose();
    },
    onError: (e) => setError((e as Error).message),
  });

  function submit() {
    if (!tahun || tahun < 2000 || tahun > 2100) return setError('Tahun tidak valid');
    if (jenis === '2' && !surat.trim()) return setError('Nomor surat wajib diisi untuk koreksi OJK');
    if (lunas && (!mulai || !selesai)) return setError('Tanggal lunas mulai dan selesai wajib diisi');
    if (lunas && mulai > selesai) return setError('Tanggal lunas mulai tidak boleh setelah tanggal lunas selesai');
    setError(null);
    create.mutate({
      kode_laporan: kode,
      tahun,
      bulan: Number(bulan),
      jenis_pelaporan: jenis,
      nomor_surat: surat.trim() ? surat : undefined,
      dibuat_oleh: getSession()?.username ?? '',
      duplikasi_data: salin ? 'ya' : 'tidak',
      ...(lunas ? { tgl_lunas_mulai: mulai, tgl_lunas_selesai: selesai } : {}),
    });
  }

  return (
    <Modal opened onClose={onClose} title={lunas ? 'Buat Laporan SLIK Lunas' : 'Buat Laporan SLIK'}>
      <Stack>
        <Group grow>
          <NumberInput label="Tahun" value={tahun} onChange={(v) => setTahun(Number(v))} min={2000} max={2100} required />
          <Select label="Bulan" data={months} value={bulan} onChange={(v) => setBulan(v ?? '1')} allowDeselect={false} required />
        </Group>
        {lunas && (
          <Group grow>
            <TextInput type="date" label="Tanggal lunas mulai" value={mulai} onChange={(e) => setMulai(e.currentTarget.value)} required data-testid="lunas-mulai" />
            <TextInput type="date" label="Tanggal lunas selesai" value={selesai} onChange={(e) => setSelesai(e.currentTarget.value)} required data-testid="lunas-selesai" />
          </Group>
        )}
        <Select label="Jenis pelaporan" data={jenisOptions} value={jenis} onChange={(v) => setJenis(v ?? '0')} allowDeselect={false} />
        <TextInput label="Nomor surat" value={surat} onChange={(e) => setSurat(e.currentTarget.value)}
          required={jenis === '2'} description="Wajib untuk koreksi atas permintaan OJK" />
        {!lunas && (
          <Checkbox label="Salin data dari laporan sebelumnya" checked={salin} onChange={(e) => setSalin(e.currentTarget.checked)} />
        )}
        {error && <div role="alert" style={{ color: 'var(--mantine-color-red-7)' }}>{error}</div>}
        <Group justify="flex-end">
          <Button variant="default" onClick={onClose}>Batal</Button>
          <Button onClick={submit} loading={create.isPending} data-testid="create-submit">Buat</Button>
        </Group>
      </Stack>
    </Modal>
  );
}
