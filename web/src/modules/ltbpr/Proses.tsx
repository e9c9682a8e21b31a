import { Alert, Button, Group, Loader, Stack, Tabs, Title } from '@mantine/core';
import { useQuery } from '@tanstack/react-query';
import { Plus } from 'lucide-react';
import { useState } from 'react';
import type { ReportRow } from '../../api/types';
import { periodLabel } from '../../lib/format';
import { Downloads, type DownloadCalls } from '../obox/Downloads';
import { ReportTable } from '../../components/reports/ReportTable';
import { useSelected } from '../obox/useSelected';
import { deleteReport, downloadTextZip, downloadWorkbook, importWorkbook, listReports, ltbprReportsKey, updateStatus } from './api';
import { CreateModal } from './CreateModal';
import { FormPanel } from './FormPanel';

const CALLS: DownloadCalls = { text: downloadTextZip, workbook: downloadWorkbook, importBook: importWorkbook, module: 'ltbpr' };
const periodOf = (r: ReportRow) => periodLabel(r.periode);

export default function Proses() {
  const reports = useQuery({ queryKey: ltbprReportsKey, queryFn: listReports });
  const [selected, select] = useSelected('tarvik.ltbpr.report', reports.data);
  const [creating, setCreating] = useState(false);
  return (
    <Stack>
      <Group justify="space-between">
        <Title order={2}>Laporan Tahunan BPR</Title>
        <Button leftSection={<Plus size={16} />} onClick={() => setCreating(true)} data-testid="create-report">Buat laporan</Button>
      </Group>
      {reports.isLoading && <Loader />}
      {reports.isError && <Alert color="red">{(reports.error as Error).message}</Alert>}
      {reports.data && (
        <ReportTable reports={reports.data} selectedId={selected?.id ?? null} onSelect={select} queryKey={ltbprReportsKey}
          remove={deleteReport} setStatus={updateStatus} periodOf={periodOf} />
      )}
      {selected && (
        <Tabs defaultValue="data" keepMounted={false}>
          <Tabs.List>
            <Tabs.Tab value="data">Data form</Tabs.Tab>
            <Tabs.Tab value="unduh">Unduh / Impor</Tabs.Tab>
          </Tabs.List>
          <Tabs.Panel value="data" pt="md"><FormPanel prefix={selected.prefix_table ?? ''} /></Tabs.Panel>
          <Tabs.Panel value="unduh" pt="md"><Downloads report={selected} calls={CALLS} /></Tabs.Panel>
        </Tabs>
      )}
      {creating && <CreateModal onClose={() => setCreating(false)} />}
    </Stack>
  );
}
