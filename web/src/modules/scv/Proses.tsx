import { Alert, Button, Group, Loader, Stack, Text, Title } from '@mantine/core';
import { useDisclosure } from '@mantine/hooks';
import { useQuery } from '@tanstack/react-query';
import { Plus } from 'lucide-react';
import { useSelectedReport } from '../lapbul/useSelectedReport';
import { listReports, scvReportsKey } from './api';
import { CreateReportModal } from './CreateReportModal';
import { ReportList } from './ReportList';
import { ParticipantCodeWarning } from './ParticipantCode';
import { Runner } from './Runner';

export default function Proses() {
  const reports = useQuery({ queryKey: scvReportsKey, queryFn: listReports });
  const [opened, { open, close }] = useDisclosure();
  const [selected, select] = useSelectedReport(reports.data, 'tarvik.scv.report');
  return (
    <Stack>
      <Group justify="space-between">
        <Title order={2}>SCV LPS - Proses Laporan</Title>
        <Button leftSection={<Plus size={16} />} onClick={open} data-testid="create-report">Buat laporan</Button>
      </Group>
      <Text size="sm" c="dimmed">Laporan Single Customer View untuk LPS: data nasabah, simpanan, kewajiban lain dan simpanan gabungan.</Text>
      {reports.isLoading && <Loader />}
      {reports.isError && <Alert color="red">{(reports.error as Error).message}</Alert>}
      {reports.data && <ReportList reports={reports.data} selectedId={selected?.id ?? null} onSelect={select} />}
      {selected && <ParticipantCodeWarning />}
      {selected && <Runner report={selected} />}
      {opened && <CreateReportModal opened onClose={close} />}
    </Stack>
  );
}
