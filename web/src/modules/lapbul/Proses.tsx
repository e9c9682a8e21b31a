import { Alert, Button, Group, Loader, Stack, Title } from '@mantine/core';
import { useDisclosure } from '@mantine/hooks';
import { useQuery } from '@tanstack/react-query';
import { Plus } from 'lucide-react';
import { lapbulReportsKey, listReports } from './api';
import { CreateReportModal } from './CreateReportModal';
import { FormRunner } from './FormRunner';
import { ReportList } from './ReportList';
import { useSelectedReport } from './useSelectedReport';

export default function Proses() {
  const reports = useQuery({ queryKey: lapbulReportsKey, queryFn: listReports });
  const [opened, { open, close }] = useDisclosure();
  const [selected, select] = useSelectedReport(reports.data);
  return (
    <Stack>
      <Group justify="space-between">
        <Title order={2}>Laporan Bulanan BPR - Proses Laporan</Title>
        <Button leftSection={<Plus size={16} />} onClick={open} data-testid="create-report">Buat laporan</Button>
      </Group>
      {reports.isLoading && <Loader />}
      {reports.isError && <Alert color="red">{(reports.error as Error).message}</Alert>}
      {reports.data && <ReportList reports={reports.data} selectedId={selected?.id ?? null} onSelect={select} />}
      {selected && <FormRunner report={selected} />}
      {opened && <CreateReportModal opened onClose={close} />}
    </Stack>
  );
}
