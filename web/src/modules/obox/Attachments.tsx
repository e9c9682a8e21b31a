import { ActionIcon, Alert, Anchor, Button, FileInput, Group, Loader, Paper, Select, Stack, Table, Text, TextInput, Title } from '@mantine/core';
import { notifications } from '@mantine/notifications';
import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { Trash2, Upload } from 'lucide-react';
import { modals } from '@mantine/modals';
import { useState } from 'react';
import { openFile } from '../../api/client';
import { deleteAttachment, listAttachments, uploadAttachment, type Attachment } from './api';
import { useOboxForms, type OboxForm } from './forms';

// The types the server stores; any other is refused.
const ACCEPT = '.pdf,.jpg,.jpeg,.doc,.docx,.xls,.xlsx';

// Attachments of one reference of one form, zipped with the text bundle.
export function Attachments({ prefix }: { prefix: string }) {
  const forms = useOboxForms();
  if (forms.isError) return <Alert color="red">{(forms.error as Error).message}</Alert>;
  if (!forms.data) return <Loader size="sm" />;
  return <FormAttachments prefix={prefix} forms={forms.data} />;
}

function FormAttachments({ prefix, forms }: { prefix: string; forms: OboxForm[] }) {
  const [form, setForm] = useState(forms[0]?.layout ?? '');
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
      qc.invalidateQueries({ queryKey: key });
    },
    onError: fail,
    // Refused or accepted, the next file starts from empty fields: a title typed
    // for a refused file never goes with the next one.
    onSettled: () => {
      setFile(null);
      setNama('');
    },
  });
  const formLabel = forms.find((f) => f.layout === form)?.label ?? form;
  const del = useMutation({
    mutationFn: async (a: Attachment) => {
      const r = await deleteAttachment(prefix, ref.trim(), form, a.filename);
      // "File not found" comes with HTTP 200: nothing was deleted.
      if (!r.success) throw new Error(`Lampiran ${a.nama_lampiran || a.filename} tidak terhapus: ${r.error ?? 'tidak ditemukan'}`);
      return a;
    },
    onSuccess: (a) => {
      notifications.show({ color: 'green', message: `Lampiran ${a.nama_lampiran || a.filename} dihapus dari referensi ${ref.trim()}` });
    },
    onError: fail,
    onSettled: () => qc.invalidateQueries({ queryKey: key }),
  });
  const confirmDelete = (a: Attachment) => modals.openConfirmModal({
    title: 'Hapus lampiran',
    children: (
      <Text size="sm">
        Hapus lampiran {a.nama_lampiran ? `"${a.nama_lampiran}" (${a.filename})` : a.filename} dari nomor referensi {ref.trim()} form{' '}
        {formLabel}? Berkas ini tidak ikut lagi dalam ZIP laporan.
      </Text>
    ),
    labels: { confirm: 'Hapus', cancel: 'Batal' },
    confirmProps: { color: 'red' },
    onConfirm: () => del.mutate(a),
  });
  return (
    <Paper withBorder p="md">
      <Stack>
        <Title order={4}>Lampiran</Title>
        <Group align="flex-end">
          <Select label="Form" w={300} data={forms.map((f) => ({ value: f.layout, label: f.label }))} value={form} onChange={(v) => v && setForm(v)} allowDeselect={false} />
          <TextInput label="No. referensi" value={ref} onChange={(e) => setRef(e.currentTarget.value)} w={260} maxLength={30}
            description="Kunci baris di form: no. rekening untuk form kredit, no. nasabah untuk LQ003" />
        </Group>
        {ref.trim() === '' ? <Text size="sm" c="dimmed">Isi nomor referensi untuk melihat dan menambah lampiran.</Text> : (
          <>
            <Group align="flex-end">
              <TextInput label="Nama lampiran" value={nama} onChange={(e) => setNama(e.currentTarget.value)} w={220} maxLength={50}
                description="Judul lampiran; kosong = nama berkas" />
              <FileInput label="Berkas" value={file} onChange={setFile} w={280} clearable accept={ACCEPT}
                description="PDF, JPG, Word (.doc, .docx) atau Excel (.xls, .xlsx)" />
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
                        <ActionIcon variant="subtle" color="red" aria-label="Hapus lampiran" onClick={() => confirmDelete(a)}><Trash2 size={16} /></ActionIcon>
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
