import { Alert, Button, Group, Loader, Stack, Title } from '@mantine/core';
import { useDisclosure } from '@mantine/hooks';
import { useQuery } from '@tanstack/react-query';
import { Plus } from 'lucide-react';
import { listReports, reportsKey, type Kode } from './api';
import { CreateReportModal } from './CreateReportModal';
import { ReportList } from './ReportList';
import { Runner } from './Runner';
import { useSelectedReport } from './useSelectedReport';

export function ProsesPage({ kode, title }: { kode: Kode; title: string }) {
  const reports = useQuery({ queryKey: reportsKey(kode), queryFn: () => listReports(kode) });
  const [opened, { open, close }] = useDisclosure();
  const [selected, select] = useSelectedReport(kode, reports.data);
  return (
    <Stack>
      <Group justify="space-between">
        <Title order={2}>{title}</Title>
        <Button leftSection={<Plus size={16} />} onClick={open} data-testid="create-report">Buat laporan</Button>
      </Group>
      {reports.isLoading && <Loader />}
      {reports.isError && <Alert color="red">{(reports.error as Error).message}</Alert>}
      {reports.data && <ReportList kode={kode} reports={reports.data} selectedId={selected?.id ?? null} onSelect={select} />}
      {selected && <Runner report={selected} />}
      {opened && <CreateReportModal kode={kode} onClose={close} />}
    </Stack>
  );
}
