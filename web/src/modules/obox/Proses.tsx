import { Alert, Button, Group, Loader, Stack, Tabs, Title } from '@mantine/core';
import { useQuery } from '@tanstack/react-query';
import { Plus } from 'lucide-react';
import { useState } from 'react';
import type { ReportRow } from '../../api/types';
import { formatDate } from '../../lib/format';
import { deleteReport, fetchRuns, listReports, oboxReportsKey, updateStatus } from './api';
import { CreateModal } from './CreateModal';
import { ReportNotices } from '../../components/reports/ReportNotices';
import { ReportTable } from '../../components/reports/ReportTable';
import { Attachments } from './Attachments';
import { Downloads } from './Downloads';
import { FormGrids } from './FormGrid';
import { Runner } from './Runner';
import { useSelected } from './useSelected';

// An OBOX report is of one day: "20250131" reads "31 Januari 2025".
export function oboxPeriod(r: ReportRow): string {
  return formatDate(r.periode ?? '');
}

export function useOboxReports() {
  const reports = useQuery({ queryKey: oboxReportsKey, queryFn: listReports });
  const [selected, select] = useSelected('tarvik.obox.report', reports.data);
  return { reports, selected, select };
}

export default function Proses() {
  const { reports, selected, select } = useOboxReports();
  const [creating, setCreating] = useState(false);
  return (
    <Stack>
      <Group justify="space-between">
        <Title order={2}>OBOX - Proses Laporan</Title>
        <Button leftSection={<Plus size={16} />} onClick={() => setCreating(true)} data-testid="create-report">Buat laporan</Button>
      </Group>
      {reports.isLoading && <Loader />}
      {reports.isError && <Alert color="red">{(reports.error as Error).message}</Alert>}
      {reports.data && (
        <ReportTable reports={reports.data} selectedId={selected?.id ?? null} onSelect={select} queryKey={oboxReportsKey}
          remove={deleteReport} setStatus={updateStatus} periodOf={oboxPeriod} runsOf={fetchRuns} />
      )}
      {selected && <ReportNotices scope="obox" fetchRuns={fetchRuns} report={selected} />}
      {selected && (
        <Tabs defaultValue="proses" keepMounted={false}>
          <Tabs.List>
            <Tabs.Tab value="proses">Proses</Tabs.Tab>
            <Tabs.Tab value="data">Data form</Tabs.Tab>
            <Tabs.Tab value="unduh">Unduh / Impor</Tabs.Tab>
            <Tabs.Tab value="lampiran">Lampiran</Tabs.Tab>
          </Tabs.List>
          <Tabs.Panel value="proses" pt="md"><Runner report={selected} /></Tabs.Panel>
          <Tabs.Panel value="data" pt="md"><FormGrids prefix={selected.prefix_table ?? ''} /></Tabs.Panel>
          <Tabs.Panel value="unduh" pt="md"><Downloads report={selected} /></Tabs.Panel>
          <Tabs.Panel value="lampiran" pt="md"><Attachments prefix={selected.prefix_table ?? ''} /></Tabs.Panel>
        </Tabs>
      )}
      {creating && <CreateModal onClose={() => setCreating(false)} />}
    </Stack>
  );
}
