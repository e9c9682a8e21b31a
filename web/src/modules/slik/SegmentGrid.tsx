import { Alert, Button, Group, Loader, Stack } from '@mantine/core';
import { notifications } from '@mantine/notifications';
import { useMutation, useQuery } from '@tanstack/react-query';
import { FileSpreadsheet } from 'lucide-react';
import { useMemo } from 'react';
import { DataGrid } from '../../components/grid/DataGrid';
import { askNotFinal } from '../../components/reports/FinalNotice';
import { withFinalConfirm } from '../../lib/finalOutput';
import { exportSegment, segmentColumns, segmentSource, type Segment } from './api';

// One segment table of a report (or, with an empty prefix, the core-banking table).
export function SegmentGrid({ seg, prefix, editable = true }: { seg: Segment; prefix: string; editable?: boolean }) {
  const cols = useQuery({ queryKey: ['slik', prefix, seg.key, 'columns'], queryFn: () => segmentColumns(seg, prefix) });
  const source = useMemo(() => segmentSource(seg, prefix), [seg, prefix]);
  const exp = useMutation({
    // A report's segment goes out of results that are not final only once the clerk confirms.
    mutationFn: () => withFinalConfirm((c) => exportSegment(seg, prefix, {}, c), askNotFinal(`Excel segmen ${seg.label}`)),
    onSuccess: (name) => name && notifications.show({ color: 'green', message: `Berkas ${name} diunduh` }),
    onError: (e) => notifications.show({ color: 'red', message: (e as Error).message }),
  });
  if (cols.isLoading) return <Loader />;
  if (cols.isError) return <Alert color="red">{(cols.error as Error).message}</Alert>;
  if (!cols.data || cols.data.length === 0) return <Alert color="yellow">Kolom segmen tidak tersedia</Alert>;
  const readOnly = ['nama_nasabah', ...(seg.pks.includes('id') ? [] : ['id'])];
  return (
    <Stack>
      <Group>
        <Button size="xs" variant="light" leftSection={<FileSpreadsheet size={16} />} loading={exp.isPending}
          onClick={() => exp.mutate()} data-testid="export-segment">
          Ekspor {seg.label} (.xlsx)
        </Button>
      </Group>
      <DataGrid key={`${prefix}/${seg.key}`} source={source} columns={cols.data} editable={editable} readOnly={readOnly} />
    </Stack>
  );
}
