import { Alert, Loader } from '@mantine/core';
import { useQuery } from '@tanstack/react-query';
import { useMemo } from 'react';
import { DataGrid } from '../../components/grid/DataGrid';
import { gridSource, kodeReferensi, segmentColumns, type Segment } from './api';
import { describeScvColumn } from './columns';

export function GridPanel({ seg, prefix }: { seg: Segment; prefix: string }) {
  const cols = useQuery({ queryKey: ['scv', prefix, seg.key, 'columns'], queryFn: () => segmentColumns(seg.key, prefix) });
  // Without the code lists the coded columns still show and take their codes as typed.
  const codes = useQuery({ queryKey: ['scv', 'kode-referensi'], queryFn: kodeReferensi, staleTime: Infinity, retry: false });
  const columns = useMemo(() => cols.data?.map((c) => describeScvColumn(c, codes.data)), [cols.data, codes.data]);
  const source = useMemo(() => gridSource(seg, prefix), [seg, prefix]);
  if (cols.isLoading || codes.isLoading) return <Loader />;
  if (cols.isError) return <Alert color="red">{(cols.error as Error).message}</Alert>;
  if (!columns) return <Alert color="red">Tabel {seg.label} untuk laporan ini tidak ditemukan</Alert>;
  return <DataGrid key={`${prefix}/${seg.key}`} source={source} columns={columns} editable />;
}
