import { Button, Checkbox, Group, Modal, NumberInput, Select, Stack, TextInput } from '@mantine/core';
import { notifications } from '@mantine/notifications';
import { useMutation, useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { getSession } from '../../auth/session';
import { JENIS_LAPBUL, monthName } from '../../lib/format';
import { createReport, lapbulReportsKey } from './api';

const months = Array.from({ length: 12 }, (_, i) => ({ value: String(i + 1), label: monthName(i + 1) }));
export const jenisOptions = Object.entries(JENIS_LAPBUL).map(([value, label]) => ({ value, label }));

export function CreateReportModal({ opened, onClose }: { opened: boolean; onClose: () => void }) {
  const now = new Date();
  const prev = new Date(now.getFullYear(), now.getMonth() - 1, 1);
  const [tahun, setTahun] = useState<number>(prev.getFullYear());
  const [bulan, setBulan] = useState<string>(String(prev.getMonth() + 1));
  const [jenis, setJenis] = useState('0');
  const [surat, setSurat] = useState('');
  const [salin, setSalin] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const qc = useQueryClient();
  const create = useMutation({
    mutationFn: createReport,
    onSuccess: (r) => {
      notifications.show({ color: 'green', message: r.responseMessage ?? 'Laporan baru berhasil dibuat' });
      qc.invalidateQueries({ queryKey: lapbulReportsKey });
      onClose();
    },
  });

  function submit() {
    if (!tahun || tahun < 2000 || tahun > 2100) return setError('Tahun tidak valid');
    if (jenis === '2' && !surat.trim()) return setError('Nomor surat wajib diisi untuk koreksi OJK');
    setError(null);
    create.mutate({
      tahun,
      bulan: Number(bulan),
      jenis_pelaporan: jenis,
      nomor_surat: surat.trim() ? surat : undefined,
      dibuat_oleh: getSession()?.username ?? '',
      duplikasi_data: salin ? 'ya' : 'tidak',
    });
  }

  return (
    <Modal opened={opened} onClose={onClose} title="Buat Laporan Bulanan">
      <Stack>
        <Group grow>
          <NumberInput label="Tahun" value={tahun} onChange={(v) => setTahun(Number(v))} min={2000} max={2100} required />
          <Select label="Bulan" data={months} value={bulan} onChange={(v) => setBulan(v ?? '1')} allowDeselect={false} required />
        </Group>
        <Select label="Jenis pelaporan" data={jenisOptions} value={jenis} onChange={(v) => setJenis(v ?? '0')} allowDeselect={false} />
        <TextInput label="Nomor surat" value={surat} onChange={(e) => setSurat(e.currentTarget.value)}
          required={jenis === '2'} description="Wajib untuk koreksi atas permintaan OJK" />
        <Checkbox label="Salin data dari laporan rutin sebelumnya" checked={salin} onChange={(e) => setSalin(e.currentTarget.checked)} />
        {error && <div role="alert" style={{ color: 'var(--mantine-color-red-7)' }}>{error}</div>}
        <Group justify="flex-end">
          <Button variant="default" onClick={onClose}>Batal</Button>
          <Button onClick={submit} loading={create.isPending} data-testid="create-submit">Buat</Button>
        </Group>
      </Stack>
    </Modal>
  );
}
