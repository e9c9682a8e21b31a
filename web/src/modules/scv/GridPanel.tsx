import { Alert, Loader } from '@mantine/core';
import { useQuery } from '@tanstack/react-query';
import { useMemo } from 'react';
import { DataGrid } from '../../components/grid/DataGrid';
import { gridSource, segmentColumns, type Segment } from './api';

export function GridPanel({ seg, prefix }: { seg: Segment; prefix: string }) {
  const cols = useQuery({ queryKey: ['scv', prefix, seg.key, 'columns'], queryFn: () => segmentColumns(seg.key, prefix) });
  const source = useMemo(() => gridSource(seg, prefix), [seg, prefix]);
  if (cols.isLoading) return <Loader />;
  if (cols.isError) return <Alert color="red">{(cols.error as Error).message}</Alert>;
  if (!cols.data) return <Alert color="red">Tabel {seg.label} untuk laporan ini tidak ditemukan</Alert>;
  return <DataGrid key={`${prefix}/${seg.key}`} source={source} columns={cols.data} editable />;
}
