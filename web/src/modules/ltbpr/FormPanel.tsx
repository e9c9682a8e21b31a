import { ActionIcon, Alert, Anchor, Button, FileInput, Group, Loader, Select, Stack, Table, Text } from '@mantine/core';
import { notifications } from '@mantine/notifications';
import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { Trash2, Upload } from 'lucide-react';
import { modals } from '@mantine/modals';
import { useMemo, useRef, useState } from 'react';
import { openFile } from '../../api/client';
import { DataGrid } from '../../components/grid/DataGrid';
import type { Row } from '../../components/grid/types';
import { attachPdf, gridSource, kodeReferensi, readForm, reportDate, tableColumns } from './api';
import { describeColumn, flagOf } from './columns';
import { LTBPR_FORMS } from './forms';

const fileName = (p: string) => p.split("/").pop() || p;

export interface FormReport {
  prefix: string;
  periode: string;
  jenis: string;
}

function DataForm({ form, label, report }: { form: string; label: string; report: FormReport }) {
  const { prefix } = report;
  // Under the grid's key: a row added, changed or deleted reads the form again.
  const rows = useQuery({ queryKey: ['ltbpr', prefix, form, 'grid', 'meta'], queryFn: () => readForm(form, prefix) });
  const names = useQuery({ queryKey: ['ltbpr', prefix, form, 'columns'], queryFn: () => tableColumns(form, prefix) });
  const codes = useQuery({ queryKey: ['ltbpr', 'kode-referensi'], queryFn: kodeReferensi, staleTime: Infinity, retry: false });
  const columns = useMemo(() => (names.data ?? []).map((c) => describeColumn(c.name, codes.data)), [names.data, codes.data]);
  const flag = useRef('D01');
  flag.current = flagOf(rows.data ?? []);
  const source = useMemo(() => gridSource(form, prefix, columns, {
    periode: report.periode, jenis: report.jenis, label, flag: () => flag.current,
  }), [form, prefix, columns, report.periode, report.jenis, label]);
  if (rows.isLoading || names.isLoading || codes.isLoading) return <Loader />;
  if (rows.isError) return <Alert color="red">{(rows.error as Error).message}</Alert>;
  if (names.isError) return <Alert color="red">{(names.error as Error).message}</Alert>;
  const empty = rows.data?.length === 0;
  // The deed form holds one record per report: its route reads only the first.
  const single = form === 'forma0301';
  return (
    <Stack>
      {empty && (
        <Alert color="blue" title="Form ini belum berisi data" data-testid="ltbpr-empty">
          Isi form dengan tombol Tambah baris di bawah, dengan impor workbook pada tab Unduh / Impor, atau dengan memuat
          berkas teks regulator pada tab Muat berkas teks.
        </Alert>
      )}
      {single && !empty && (
        <Text size="sm" c="dimmed">Form ini berisi satu data per laporan: ubah baris yang ada dengan klik dua kali pada selnya.</Text>
      )}
      <Text size="xs" c="dimmed">
        Tanggal laporan ({reportDate(report.periode)}) dan jenis laporan diisi otomatis pada setiap baris yang disimpan.
      </Text>
      {columns.length > 0 && (
        <DataGrid key={`${prefix}/${form}`} source={source} columns={columns} editable readOnly={['id', 'periode', 'jenis']}
          canAdd={!(single && !empty)} />
      )}
    </Stack>
  );
}

function AttachmentForm({ form, label, report }: { form: string; label: string; report: FormReport }) {
  const { prefix } = report;
  const key = ['ltbpr', prefix, form, 'meta'];
  const rows = useQuery({ queryKey: key, queryFn: () => readForm(form, prefix) });
  const [file, setFile] = useState<File | null>(null);
  const qc = useQueryClient();
  const source = useMemo(() => gridSource(form, prefix, [], { periode: report.periode, jenis: report.jenis, label, flag: () => '' }),
    [form, prefix, report.periode, report.jenis, label]);
  const fail = (e: Error) => notifications.show({ color: 'red', message: e.message });
  const refresh = () => qc.invalidateQueries({ queryKey: ['ltbpr', prefix, form] });
  const up = useMutation({
    mutationFn: (f: File) => attachPdf(f, form, prefix),
    onSuccess: () => {
      notifications.show({ color: 'green', message: `Lampiran PDF tersimpan pada form ${label}` });
      refresh();
    },
    onError: fail,
    // Refused or accepted, the next upload starts from an empty field.
    onSettled: () => setFile(null),
  });
  const remove = useMutation({
    mutationFn: (r: Row) => source.remove!(r.id, r),
    onSuccess: (_m, r) => {
      notifications.show({ color: 'green', message: `Lampiran ${fileName(String(r.path ?? ''))} dihapus dari form ${label}` });
      refresh();
    },
    onError: fail,
  });
  const confirmRemove = (r: Row) => modals.openConfirmModal({
    title: 'Hapus lampiran',
    children: <Text size="sm">Hapus lampiran {fileName(String(r.path ?? ''))} dari form {label}? Berkas ini tidak ikut lagi dalam ZIP laporan.</Text>,
    labels: { confirm: 'Hapus', cancel: 'Batal' },
    confirmProps: { color: 'red' },
    onConfirm: () => remove.mutate(r),
  });
  const count = rows.data?.length ?? 0;
  return (
    <Stack>
      <Group align="flex-end">
        <FileInput label="Berkas PDF" description="Hanya berkas PDF (.pdf)" accept="application/pdf,.pdf" value={file}
          onChange={setFile} w={320} clearable />
        <Button leftSection={<Upload size={16} />} disabled={!file} loading={up.isPending} onClick={() => file && up.mutate(file)}>Unggah</Button>
      </Group>
      {count > 1 && (
        <Alert color="yellow" data-testid="ltbpr-attachment-many">
          Form ini memiliki {count} lampiran; berkas teks regulator hanya membawa satu PDF per form (yang terakhir). Hapus
          lampiran yang tidak dipakai.
        </Alert>
      )}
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
                  <ActionIcon variant="subtle" color="red" aria-label="Hapus lampiran" onClick={() => confirmRemove(r)}><Trash2 size={16} /></ActionIcon>
                </Table.Td>
              </Table.Tr>
            ))}
          </Table.Tbody>
        </Table>
      )}
    </Stack>
  );
}

export function FormPanel({ report }: { report: FormReport }) {
  const [form, setForm] = useState(LTBPR_FORMS[0].form);
  const f = LTBPR_FORMS.find((x) => x.form === form) ?? LTBPR_FORMS[0];
  return (
    <Stack>
      <Select label="Form" w={280} data={LTBPR_FORMS.map((x) => ({ value: x.form, label: x.label }))} value={form}
        onChange={(v) => v && setForm(v)} allowDeselect={false} searchable />
      {f.attachment ? <AttachmentForm form={form} label={f.label} report={report} /> : <DataForm form={form} label={f.label} report={report} />}
    </Stack>
  );
}
