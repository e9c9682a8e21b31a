import { Alert, Button, Checkbox, Group, Modal, NumberInput, Select, Stack, TextInput } from '@mantine/core';
import { notifications } from '@mantine/notifications';
import { useMutation, useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { getSession } from '../../auth/session';
import { JENIS_LAPBUL } from '../../lib/format';
import { createReport, ltbprReportsKey } from './api';

const jenisOptions = Object.entries(JENIS_LAPBUL).map(([value, label]) => ({ value, label }));

// The annual report is made for December; the server refuses it until that month's LAPBUL report exists.
export function CreateModal({ onClose }: { onClose: () => void }) {
  const [tahun, setTahun] = useState<number>(new Date().getFullYear() - 1);
  const [jenis, setJenis] = useState('0');
  const [surat, setSurat] = useState('');
  const [salin, setSalin] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const qc = useQueryClient();
  const create = useMutation({
    mutationFn: createReport,
    onSuccess: (r) => {
      notifications.show({ color: 'green', message: r.responseMessage ?? 'Laporan baru berhasil dibuat' });
      // The officials came from a monthly report that is not final: the clerk keeps this in view until closing it.
      const peringatan = (r.responseData as { peringatan?: string } | undefined)?.peringatan;
      if (peringatan) notifications.show({ color: 'yellow', autoClose: false, title: 'Laporan Bulanan belum final', message: peringatan });
      qc.invalidateQueries({ queryKey: ltbprReportsKey });
      onClose();
    },
    onError: (e: Error) => setError(e.message),
  });
  function submit() {
    if (!tahun || tahun < 2000 || tahun > 2100) return setError('Tahun tidak valid');
    setError(null);
    create.mutate({
      tahun, bulan: 12, jenis_pelaporan: jenis, nomor_surat: surat.trim() || undefined,
      dibuat_oleh: getSession()?.username ?? '', duplikasi_data: salin ? 'ya' : 'tidak',
    });
  }
  return (
    <Modal opened onClose={onClose} title="Buat Laporan Tahunan BPR">
      <Stack>
        <NumberInput label="Tahun" value={tahun} onChange={(v) => setTahun(Number(v))} min={2000} max={2100} required
          description="Memerlukan Laporan Bulanan bulan Desember tahun yang sama" />
        <Select label="Jenis pelaporan" data={jenisOptions} value={jenis} onChange={(v) => setJenis(v ?? '0')} allowDeselect={false} />
        <TextInput label="Nomor surat" value={surat} onChange={(e) => setSurat(e.currentTarget.value)} />
        <Checkbox label="Salin data dari laporan tahun sebelumnya" checked={salin} onChange={(e) => setSalin(e.currentTarget.checked)} />
        {error && <Alert color="red" role="alert" data-testid="create-error">{error}</Alert>}
        <Group justify="flex-end">
          <Button variant="default" onClick={onClose}>Batal</Button>
          <Button onClick={submit} loading={create.isPending} data-testid="create-submit">Buat</Button>
        </Group>
      </Stack>
    </Modal>
  );
}
