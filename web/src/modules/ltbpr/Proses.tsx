import { Alert, Button, Group, Loader, Stack, Tabs, Title } from '@mantine/core';
import { useQuery } from '@tanstack/react-query';
import { Plus } from 'lucide-react';
import { useState } from 'react';
import type { ReportRow } from '../../api/types';
import { periodLabel } from '../../lib/format';
import { Downloads, type DownloadCalls } from '../obox/Downloads';
import { LTBPR_IMPORT } from '../../components/reports/workbookImport';
import { ReportTable } from '../../components/reports/ReportTable';
import { useSelected } from '../obox/useSelected';
import { deleteReport, downloadTextZip, downloadWorkbook, importWorkbook, listReports, ltbprReportsKey, updateStatus } from './api';
import { CreateModal } from './CreateModal';
import { FormPanel } from './FormPanel';
import { LTBPR_FORMS } from './forms';
import { TextFileLoad } from '../../components/reports/TextFileLoad';
import { LTBPR_LAYOUTS } from '../../lib/layouts';

const CALLS: DownloadCalls = { text: downloadTextZip, workbook: downloadWorkbook, importBook: importWorkbook, imports: LTBPR_IMPORT, module: 'ltbpr' };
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
            <Tabs.Tab value="teks">Muat berkas teks</Tabs.Tab>
          </Tabs.List>
          <Tabs.Panel value="data" pt="md"><FormPanel report={{
            prefix: selected.prefix_table ?? '', periode: selected.periode ?? '', jenis: selected.jenis_pelaporan ?? '0',
          }} /></Tabs.Panel>
          <Tabs.Panel value="unduh" pt="md"><Downloads report={selected} calls={CALLS} /></Tabs.Panel>
          <Tabs.Panel value="teks" pt="md">
            <TextFileLoad base="/api/ltbpr" prefix={selected.prefix_table ?? ''} reportName={selected.nama_laporan ?? ''}
              refreshKey={['ltbpr', selected.prefix_table ?? '']}
              targets={LTBPR_FORMS.filter((f) => LTBPR_LAYOUTS[`ltbpr_${f.code}`]).map((f) => ({
                table: `ltbpr_${f.code}`, label: f.label, code: f.code, columns: LTBPR_LAYOUTS[`ltbpr_${f.code}`].columns,
              }))} />
          </Tabs.Panel>
        </Tabs>
      )}
      {creating && <CreateModal onClose={() => setCreating(false)} />}
    </Stack>
  );
}
