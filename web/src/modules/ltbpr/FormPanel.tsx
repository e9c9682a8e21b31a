import { ActionIcon, Alert, Anchor, Button, FileInput, Group, Loader, Select, Stack, Table, Text } from '@mantine/core';
import { notifications } from '@mantine/notifications';
import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { Trash2, Upload } from 'lucide-react';
import { useMemo, useState } from 'react';
import { openFile } from '../../api/client';
import { DataGrid } from '../../components/grid/DataGrid';
import { attachPdf, columnsOf, gridSource, readForm, tableColumns } from './api';
import { LTBPR_FORMS } from './forms';

const fileName = (p: string) => p.split("/").pop() || p;

function DataForm({ form, prefix }: { form: string; prefix: string }) {
  const rows = useQuery({ queryKey: ['ltbpr', prefix, form, 'meta'], queryFn: () => readForm(form, prefix) });
  const empty = rows.data?.length === 0;
  const table = useQuery({ queryKey: ['ltbpr', prefix, form, 'columns'], queryFn: () => tableColumns(form, prefix), enabled: empty });
  const columns = useMemo(() => (empty ? (table.data ?? []) : columnsOf(rows.data ?? [])), [empty, table.data, rows.data]);
  const source = useMemo(() => gridSource(form, prefix, columns), [form, prefix, columns]);
  if (rows.isLoading || table.isLoading) return <Loader />;
  if (rows.isError) return <Alert color="red">{(rows.error as Error).message}</Alert>;
  return (
    <Stack>
      {empty && (
        <Alert color="blue" title="Form ini belum berisi data" data-testid="ltbpr-empty">
          Isi form dengan tombol Tambah baris di bawah, dengan impor workbook pada tab Unduh / Impor, atau dengan memuat
          berkas teks regulator pada tab Muat berkas teks.
        </Alert>
      )}
      {columns.length > 0 && <DataGrid key={`${prefix}/${form}`} source={source} columns={columns} editable readOnly={['id']} />}
    </Stack>
  );
}

function AttachmentForm({ form, prefix }: { form: string; prefix: string }) {
  const key = ['ltbpr', prefix, form, 'meta'];
  const rows = useQuery({ queryKey: key, queryFn: () => readForm(form, prefix) });
  const [file, setFile] = useState<File | null>(null);
  const qc = useQueryClient();
  const source = useMemo(() => gridSource(form, prefix, []), [form, prefix]);
  const fail = (e: Error) => notifications.show({ color: 'red', message: e.message });
  const refresh = () => qc.invalidateQueries({ queryKey: ['ltbpr', prefix, form] });
  const up = useMutation({
    mutationFn: (f: File) => attachPdf(f, form, prefix),
    onSuccess: () => {
      notifications.show({ color: 'green', message: 'Lampiran PDF tersimpan' });
      setFile(null);
      refresh();
    },
    onError: fail,
  });
  const remove = useMutation({
    mutationFn: (id: unknown) => source.remove!(id),
    onSuccess: (m) => {
      notifications.show({ color: 'green', message: m });
      refresh();
    },
    onError: fail,
  });
  return (
    <Stack>
      <Group align="flex-end">
        <FileInput label="Berkas PDF" accept="application/pdf,.pdf" value={file} onChange={setFile} w={320} clearable />
        <Button leftSection={<Upload size={16} />} disabled={!file} loading={up.isPending} onClick={() => file && up.mutate(file)}>Unggah</Button>
      </Group>
      {rows.isLoading && <Loader />}
      {rows.isError && <Alert color="red">{(rows.error as Error).message}</Alert>}
      {rows.data && rows.data.length === 0 && <Text size="sm" c="dimmed">Belum ada lampiran.</Text>}
      {rows.data && rows.data.length > 0 && (
        <Table striped>
          <Table.Tbody>
            {rows.data.map((r) => (
              <Table.Tr key={String(r.id)}>
                <Table.Td>
                  <Anchor component="button" type="button" data-testid="open-attachment"
                    onClick={() => openFile(String(r.path ?? '')).catch(fail)}>{fileName(String(r.path ?? ''))}</Anchor>
                </Table.Td>
                <Table.Td w={40}>
                  <ActionIcon variant="subtle" color="red" aria-label="Hapus lampiran" onClick={() => remove.mutate(r.id)}><Trash2 size={16} /></ActionIcon>
                </Table.Td>
              </Table.Tr>
            ))}
          </Table.Tbody>
        </Table>
      )}
    </Stack>
  );
}

export function FormPanel({ prefix }: { prefix: string }) {
  const [form, setForm] = useState(LTBPR_FORMS[0].form);
  const f = LTBPR_FORMS.find((x) => x.form === form) ?? LTBPR_FORMS[0];
  return (
    <Stack>
      <Select label="Form" w={280} data={LTBPR_FORMS.map((x) => ({ value: x.form, label: x.label }))} value={form}
        onChange={(v) => v && setForm(v)} allowDeselect={false} searchable />
      {f.attachment ? <AttachmentForm form={form} prefix={prefix} /> : <DataForm form={form} prefix={prefix} />}
    </Stack>
  );
}
