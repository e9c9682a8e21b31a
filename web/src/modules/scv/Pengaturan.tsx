import { ActionIcon, Alert, Button, Group, Loader, Stack, Table, Text, TextInput, Title, Tooltip } from '@mantine/core';
import { modals } from '@mantine/modals';
import { notifications } from '@mantine/notifications';
import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { Pencil, Plus, Trash2 } from 'lucide-react';
import { useState } from 'react';
import { getSession, isAdmin } from '../../auth/session';
import { deleteSetting, listSettings, saveSetting, type ScvSetting } from './api';
import { PARTICIPANT_KEY, PLACEHOLDER_CODE } from './ParticipantCode';

const KEY = ['scv-settings'];

// `name`: a new parameter whose name is given (the participant code).
function Editor({ initial, name, onDone }: { initial: ScvSetting | null; name?: string; onDone: () => void }) {
  const [keyname, setKey] = useState(initial?.KEYNAME ?? name ?? 'SCV_');
  const [keyvalue, setValue] = useState(initial?.KEYVALUE ?? '');
  const [keterangan, setNote] = useState(initial?.KETERANGAN ?? '');
  const qc = useQueryClient();
  const bad = !keyname.toUpperCase().startsWith('SCV');
  const save = useMutation({
    mutationFn: () => saveSetting({ keyname, keyvalue, keterangan }, !!initial),
    onSuccess: (r) => {
      if (r.responseCode && r.responseCode !== '00') throw new Error(r.responseMessage);
      notifications.show({ color: 'green', message: r.responseMessage ?? 'Tersimpan' });
      qc.invalidateQueries({ queryKey: KEY });
      onDone();
    },
  });
  return (
    <Stack>
      <TextInput label="Nama parameter" value={keyname} disabled={!!initial || !!name} onChange={(e) => setKey(e.currentTarget.value)}
        error={bad ? 'Nama parameter harus diawali SCV' : undefined} />
      <TextInput label="Nilai" value={keyvalue} onChange={(e) => setValue(e.currentTarget.value)} />
      <TextInput label="Keterangan" value={keterangan} onChange={(e) => setNote(e.currentTarget.value)} />
      <Group justify="flex-end">
        <Button variant="default" onClick={onDone}>Batal</Button>
        <Button disabled={bad} loading={save.isPending} onClick={() => save.mutate()}>Simpan</Button>
      </Group>
    </Stack>
  );
}

export default function Pengaturan() {
  const q = useQuery({ queryKey: KEY, queryFn: listSettings });
  const admin = isAdmin(getSession());
  const qc = useQueryClient();
  const remove = useMutation({
    mutationFn: deleteSetting,
    onSuccess: (r) => {
      notifications.show({ color: r.responseCode === '00' ? 'green' : 'red', message: r.responseMessage ?? '' });
      qc.invalidateQueries({ queryKey: KEY });
    },
  });
  const edit = (s: ScvSetting | null, name?: string) => {
    const id = modals.open({
      title: s ? `Ubah ${s.KEYNAME}` : name ? `Isi ${name}` : 'Tambah parameter SCV',
      children: <Editor initial={s} name={name} onDone={() => modals.close(id)} />,
    });
  };
  const rows = q.data?.responseData ?? [];
  // The participant code goes into every SCV file name and header; until it
  // exists it is listed empty, ready to fill.
  const noParticipant = !!q.data && q.data.responseCode === '00' &&
    !rows.some((s) => s.KEYNAME.toUpperCase() === PARTICIPANT_KEY);
  return (
    <Stack>
      <Group justify="space-between">
        <Title order={2}>SCV LPS - Pengaturan</Title>
        {admin && <Button leftSection={<Plus size={16} />} onClick={() => edit(null)}>Tambah parameter</Button>}
      </Group>
      <Text c="dimmed" size="sm">Parameter sistem untuk laporan SCV (nama diawali SCV).</Text>
      {!admin && <Text size="sm" c="dimmed">Hanya administrator yang dapat mengubah parameter.</Text>}
      {q.isLoading && <Loader />}
      {q.isError && <Alert color="red">{(q.error as Error).message}</Alert>}
      {q.data && q.data.responseCode !== '00' && <Alert color="red">{q.data.responseMessage}</Alert>}
      {q.data && rows.length === 0 && !noParticipant && <Text c="dimmed">Belum ada parameter SCV.</Text>}
      {(rows.length > 0 || noParticipant) && (
        <Table striped withTableBorder data-testid="scv-settings">
          <Table.Thead>
            <Table.Tr><Table.Th>Nama</Table.Th><Table.Th>Nilai</Table.Th><Table.Th>Keterangan</Table.Th>{admin && <Table.Th>Aksi</Table.Th>}</Table.Tr>
          </Table.Thead>
          <Table.Tbody>
            {noParticipant && (
              <Table.Tr data-testid="scv-participant-missing">
                <Table.Td>{PARTICIPANT_KEY}</Table.Td>
                <Table.Td><Text size="sm" c="dimmed">(kosong: file memakai {PLACEHOLDER_CODE})</Text></Table.Td>
                <Table.Td>Kode kepesertaan LPS bank</Table.Td>
                {admin && (
                  <Table.Td>
                    <Button size="compact-xs" variant="light" onClick={() => edit(null, PARTICIPANT_KEY)}>Isi</Button>
                  </Table.Td>
                )}
              </Table.Tr>
            )}
            {rows.map((s) => (
              <Table.Tr key={s.KEYNAME}>
                <Table.Td>{s.KEYNAME}</Table.Td>
                <Table.Td>{s.KEYVALUE}</Table.Td>
                <Table.Td>{s.KETERANGAN}</Table.Td>
                {admin && (
                  <Table.Td>
                    <Group gap={4} wrap="nowrap">
                      <Tooltip label="Ubah"><ActionIcon variant="subtle" aria-label={`Ubah ${s.KEYNAME}`} onClick={() => edit(s)}><Pencil size={16} /></ActionIcon></Tooltip>
                      <Tooltip label="Hapus"><ActionIcon variant="subtle" color="red" aria-label={`Hapus ${s.KEYNAME}`}
                        onClick={() => modals.openConfirmModal({
                          title: 'Hapus parameter', children: <Text size="sm">Hapus {s.KEYNAME}?</Text>,
                          labels: { confirm: 'Hapus', cancel: 'Batal' }, confirmProps: { color: 'red' },
                          onConfirm: () => remove.mutate(s.KEYNAME),
                        })}><Trash2 size={16} /></ActionIcon></Tooltip>
                    </Group>
                  </Table.Td>
                )}
              </Table.Tr>
            ))}
          </Table.Tbody>
        </Table>
      )}
    </Stack>
  );
}
