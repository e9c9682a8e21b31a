import { ActionIcon, Anchor, Button, FileInput, Group, Paper, Select, Stack, Table, Text, TextInput, Title } from '@mantine/core';
import { notifications } from '@mantine/notifications';
import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { Trash2, Upload } from 'lucide-react';
import { useState } from 'react';
import { openFile } from '../../api/client';
import { deleteAttachment, listAttachments, uploadAttachment } from './api';
import { OBOX_FORMS } from './forms';

// Attachments of one reference of one form, zipped with the text bundle.
export function Attachments({ prefix }: { prefix: string }) {
  const [form, setForm] = useState(OBOX_FORMS[0].layout);
  const [ref, setRef] = useState('');
  const [nama, setNama] = useState('');
  const [file, setFile] = useState<File | null>(null);
  const qc = useQueryClient();
  const key = ['obox-uns', prefix, form, ref];
  const list = useQuery({ queryKey: key, queryFn: () => listAttachments(prefix, ref.trim(), form), enabled: ref.trim() !== '' });
  const fail = (e: Error) => notifications.show({ color: 'red', message: e.message });
  const up = useMutation({
    mutationFn: (f: File) => uploadAttachment(f, prefix, form, ref.trim(), nama.trim() || f.name),
    onSuccess: (r) => {
      notifications.show({ color: 'green', message: `Lampiran ${r.filename ?? ''} tersimpan` });
      setFile(null);
      setNama('');
      qc.invalidateQueries({ queryKey: key });
    },
    onError: fail,
  });
  const del = useMutation({
    mutationFn: (filename: string) => deleteAttachment(prefix, ref.trim(), form, filename),
    onSuccess: () => {
      notifications.show({ color: 'green', message: 'Lampiran dihapus' });
      qc.invalidateQueries({ queryKey: key });
    },
    onError: fail,
  });
  return (
    <Paper withBorder p="md">
      <Stack>
        <Title order={4}>Lampiran</Title>
        <Group align="flex-end">
          <Select label="Form" w={300} data={OBOX_FORMS.map((f) => ({ value: f.layout, label: f.label }))} value={form} onChange={(v) => v && setForm(v)} allowDeselect={false} />
          <TextInput label="No. referensi" value={ref} onChange={(e) => setRef(e.currentTarget.value)} w={220} />
        </Group>
        {ref.trim() === '' ? <Text size="sm" c="dimmed">Isi nomor referensi untuk melihat dan menambah lampiran.</Text> : (
          <>
            <Group align="flex-end">
              <TextInput label="Nama lampiran" value={nama} onChange={(e) => setNama(e.currentTarget.value)} w={220} />
              <FileInput label="Berkas" value={file} onChange={setFile} w={280} clearable />
              <Button leftSection={<Upload size={16} />} disabled={!file} loading={up.isPending} onClick={() => file && up.mutate(file)}>Unggah</Button>
            </Group>
            {list.isError && <Text c="red">{(list.error as Error).message}</Text>}
            {list.data && list.data.length === 0 && <Text size="sm" c="dimmed">Belum ada lampiran.</Text>}
            {list.data && list.data.length > 0 && (
              <Table striped>
                <Table.Thead><Table.Tr><Table.Th>Nama lampiran</Table.Th><Table.Th>Berkas</Table.Th><Table.Th /></Table.Tr></Table.Thead>
                <Table.Tbody>
                  {list.data.map((a) => (
                    <Table.Tr key={a.id}>
                      <Table.Td>{a.nama_lampiran}</Table.Td>
                      <Table.Td>
                        <Anchor component="button" type="button" data-testid="open-attachment"
                          onClick={() => openFile(a.path || `/uploads/unstructured/${a.filename}`).catch(fail)}>{a.filename}</Anchor>
                      </Table.Td>
                      <Table.Td>
                        <ActionIcon variant="subtle" color="red" aria-label="Hapus lampiran" onClick={() => del.mutate(a.filename)}><Trash2 size={16} /></ActionIcon>
                      </Table.Td>
                    </Table.Tr>
                  ))}
                </Table.Tbody>
              </Table>
            )}
          </>
        )}
      </Stack>
    </Paper>
  );
}
