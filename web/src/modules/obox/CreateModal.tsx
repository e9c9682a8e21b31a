import { Alert, Button, Group, Modal, Select, Stack, TextInput } from '@mantine/core';
import { notifications } from '@mantine/notifications';
import { useMutation, useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { getSession } from '../../auth/session';
import { JENIS_LAPBUL } from '../../lib/format';
import { createReport, oboxReportsKey } from './api';

const jenisOptions = Object.entries(JENIS_LAPBUL).map(([value, label]) => ({ value, label }));

function lastDayOfPrevMonth(): string {
  const d = new Date();
  const last = new Date(d.getFullYear(), d.getMonth(), 0);
  const p = (n: number) => String(n).padStart(2, '0');
  return `${last.getFullYear()}-${p(last.getMonth() + 1)}-${p(last.getDate())}`;
}

export function CreateModal({ onClose }: { onClose: () => void }) {
  const [tanggal, setTanggal] = useState(lastDayOfPrevMonth());
  const [jenis, setJenis] = useState('0');
  const [surat, setSurat] = useState('');
  const [error, setError] = useState<string | null>(null);
  const qc = useQueryClient();
  const create = useMutation({
    mutationFn: createReport,
    onSuccess: (r) => {
      notifications.show({ color: 'green', message: r.responseMessage ?? 'Laporan baru berhasil dibuat' });
      qc.invalidateQueries({ queryKey: oboxReportsKey });
      onClose();
    },
    onError: (e: Error) => setError(e.message),
  });
  function submit() {
    const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(tanggal);
    if (!m) return setError('Tanggal laporan tidak valid');
    setError(null);
    create.mutate({
      tahun: Number(m[1]), bulan: Number(m[2]), tanggal: Number(m[3]), jenis_pelaporan: jenis,
      nomor_surat: surat.trim() || undefined, dibuat_oleh: getSession()?.username ?? '',
    });
  }
  return (
    <Modal opened onClose={onClose} title="Buat Laporan OBOX">
      <Stack>
        <TextInput type="date" label="Tanggal laporan" value={tanggal} onChange={(e) => setTanggal(e.currentTarget.value)} required
          data-testid="obox-tanggal" />
        <Select label="Jenis pelaporan" data={jenisOptions} value={jenis} onChange={(v) => setJenis(v ?? '0')} allowDeselect={false} />
        <TextInput label="Nomor surat" value={surat} onChange={(e) => setSurat(e.currentTarget.value)} />
        {error && <Alert color="red" role="alert">{error}</Alert>}
        <Group justify="flex-end">
          <Button variant="default" onClick={onClose}>Batal</Button>
          <Button onClick={submit} loading={create.isPending} data-testid="create-submit">Buat</Button>
        </Group>
      </Stack>
    </Modal>
  );
}
