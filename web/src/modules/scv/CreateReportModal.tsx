import { Button, Checkbox, Group, Modal, NumberInput, Select, Stack, TextInput } from '@mantine/core';
import { notifications } from '@mantine/notifications';
import { useMutation, useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { getSession } from '../../auth/session';
import { monthName } from '../../lib/format';
import { createReport, JENIS_SCV, PENGIRIMAN_SCV, scvReportsKey } from './api';

const months = Array.from({ length: 12 }, (_, i) => ({ value: String(i + 1), label: monthName(i + 1) }));
export const jenisOptions = Object.entries(JENIS_SCV).map(([value, label]) => ({ value, label }));
const pengirimanOptions = Object.entries(PENGIRIMAN_SCV).map(([value, label]) => ({ value, label }));

export function CreateReportModal({ opened, onClose }: { opened: boolean; onClose: () => void }) {
  const now = new Date();
  const prev = new Date(now.getFullYear(), now.getMonth() - 1, 1);
  const [tahun, setTahun] = useState<number>(prev.getFullYear());
  const [bulan, setBulan] = useState<string>(String(prev.getMonth() + 1));
  const [jenis, setJenis] = useState('0');
  const [kirim, setKirim] = useState('M');
  const [surat, setSurat] = useState('');
  const [salin, setSalin] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const qc = useQueryClient();
  const create = useMutation({
    mutationFn: createReport,
    onSuccess: (r) => {
      notifications.show({ color: 'green', message: r.responseMessage ?? 'Laporan baru berhasil dibuat' });
      qc.invalidateQueries({ queryKey: scvReportsKey });
      onClose();
    },
    onError: (e) => setError((e as Error).message),
  });

  function submit() {
    if (!tahun || tahun < 2000 || tahun > 2100) return setError('Tahun tidak valid');
    setError(null);
    create.mutate({
      tahun: String(tahun),
      bulan,
      jenis_pelaporan: jenis,
      periode_pengiriman: kirim,
      nomor_surat: surat.trim() ? surat : undefined,
      dibuat_oleh: getSession()?.username ?? '',
      duplikasi_data: salin ? 'ya' : 'tidak',
    });
  }

  return (
    <Modal opened={opened} onClose={onClose} title="Buat Laporan SCV">
      <Stack>
        <Group grow>
          <NumberInput label="Tahun" value={tahun} onChange={(v) => setTahun(Number(v))} min={2000} max={2100} required />
          <Select label="Bulan" data={months} value={bulan} onChange={(v) => setBulan(v ?? '1')} allowDeselect={false} required />
        </Group>
        <Group grow>
          <Select label="Jenis pelaporan" data={jenisOptions} value={jenis} onChange={(v) => setJenis(v ?? '0')} allowDeselect={false} />
          <Select label="Periode pengiriman" data={pengirimanOptions} value={kirim} onChange={(v) => setKirim(v ?? 'M')} allowDeselect={false} />
        </Group>
        <TextInput label="Nomor surat" value={surat} onChange={(e) => setSurat(e.currentTarget.value)} />
        <Checkbox label="Salin data dari laporan rutin bulan sebelumnya" checked={salin} onChange={(e) => setSalin(e.currentTarget.checked)} />
        {error && <div role="alert" style={{ color: 'var(--mantine-color-red-7)' }}>{error}</div>}
        <Group justify="flex-end">
          <Button variant="default" onClick={onClose}>Batal</Button>
          <Button onClick={submit} loading={create.isPending} data-testid="create-submit">Buat</Button>
        </Group>
      </Stack>
    </Modal>
  );
}
