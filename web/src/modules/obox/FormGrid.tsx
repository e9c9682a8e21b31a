import { Alert, Loader, Select, Stack } from '@mantine/core';
import { useQuery } from '@tanstack/react-query';
import { useMemo, useState } from 'react';
import { DataGrid } from '../../components/grid/DataGrid';
import { gridSource, readForm } from './api';
import { useOboxForms } from './forms';

// One OBOX table in the editable grid; prefix '' is the core-banking table (entry book).
export function TableGrid({ form, prefix, editable = true }: { form: string; prefix: string; editable?: boolean }) {
  const meta = useQuery({ queryKey: ['obox', prefix, form, 'meta'], queryFn: () => readForm(form, prefix) });
  const columns = meta.data?.columns;
  const source = useMemo(() => gridSource(form, prefix, columns ?? []), [form, prefix, columns]);
  if (meta.isLoading) return <Loader />;
  if (meta.isError) return <Alert color="red">{(meta.error as Error).message}</Alert>;
  if (!columns || columns.length === 0) return <Alert color="gray">{meta.data?.message ?? 'Tidak ada data'}</Alert>;
  return <DataGrid key={`${prefix}/${form}`} source={source} columns={columns} editable={editable} readOnly={['id']} />;
}

export function FormGrids({ prefix }: { prefix: string }) {
  const forms = useOboxForms();
  const [picked, setForm] = useState<string | null>(null);
  if (forms.isError) return <Alert color="red">{(forms.error as Error).message}</Alert>;
  if (!forms.data) return <Loader />;
  const form = picked ?? forms.data[0]?.code ?? '';
  return (
    <Stack>
      <Select label="Form" w={320} data={forms.data.map((f) => ({ value: f.code, label: f.label }))} value={form}
        onChange={(v) => v && setForm(v)} allowDeselect={false} data-testid="obox-form" />
      {form !== '' && <TableGrid form={form} prefix={prefix} />}
    </Stack>
  );
}
