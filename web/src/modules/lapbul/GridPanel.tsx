import { Alert, Loader } from '@mantine/core';
import { useQuery } from '@tanstack/react-query';
import { useMemo } from 'react';
import { DataGrid } from '../../components/grid/DataGrid';
import { formColumns, gridSource } from './api';

export function GridPanel({ form, prefix }: { form: string; prefix: string }) {
  const cols = useQuery({ queryKey: ['lapbul', prefix, form, 'columns'], queryFn: () => formColumns(form, prefix) });
  const source = useMemo(() => gridSource(form, prefix), [form, prefix]);
  if (cols.isLoading) return <Loader />;
  if (cols.isError) return <Alert color="red">{(cols.error as Error).message}</Alert>;
  if (cols.data?.success === false || !cols.data?.columns) {
    return <Alert color="red">{cols.data?.error ?? 'Kolom form tidak tersedia'}</Alert>;
  }
  return <DataGrid key={`${prefix}/${form}`} source={source} columns={cols.data.columns} editable />;
}
