import { Alert, Group, Loader, Select, Stack, Tabs, Text, Title } from '@mantine/core';
import { useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import { ReportPicker } from '../lapbul/ReportPicker';
import { useSelectedReport } from '../lapbul/useSelectedReport';
import { TextFileLoad } from '../../components/reports/TextFileLoad';
import { SCV_LAYOUTS } from '../../lib/layouts';
import { useRight } from '../../shell/useRights';
import { fetchRuns, getStatusHasil, listReports, scvReportsKey, SEGMENTS } from './api';
import { DownloadPanel } from './DownloadPanel';
import { GridPanel } from './GridPanel';
import { FinalNotice } from '../../components/reports/FinalNotice';
import { ReportNotices } from '../../components/reports/ReportNotices';

export default function Report() {
  const reports = useQuery({ queryKey: scvReportsKey, queryFn: listReports });
  // Shared with the Proses page: the report last worked on.
  const [report, select] = useSelectedReport(reports.data, 'tarvik.scv.report');
  const [segKey, setSegKey] = useState('nasabah');
  const seg = SEGMENTS.find((s) => s.key === segKey) ?? SEGMENTS[0];
  const [tab, setTab] = useState<string | null>('grid');
  const canLoad = useRight('scv.proses');
  return (
    <Stack>
      <Title order={2}>SCV LPS - Report</Title>
      {reports.isLoading && <Loader />}
      {reports.isError && <Alert color="red">{(reports.error as Error).message}</Alert>}
      <Group align="flex-end">
        <ReportPicker reports={reports.data ?? []} value={report} onChange={select} />
        <Select label="Segmen" w={260} value={segKey} onChange={(v) => v && setSegKey(v)} allowDeselect={false}
          data={SEGMENTS.map((s) => ({ value: s.key, label: s.label }))} data-testid="segment-picker" />
      </Group>
      {!report && <Text c="dimmed">Pilih laporan untuk melihat datanya.</Text>}
      <ReportNotices scope="scv" fetchRuns={fetchRuns} report={report} />
      {/* The segments' figures of results that are not final say so above them. */}
      {report && <FinalNotice module="scv" prefix={report.prefix_table ?? ''} fetchState={getStatusHasil} />}
      {report && (
        <Tabs value={tab} onChange={setTab} keepMounted={false}>
          <Tabs.List>
            <Tabs.Tab value="grid">Data segmen</Tabs.Tab>
            <Tabs.Tab value="unduh">{canLoad ? 'Unduh & impor' : 'Unduh'}</Tabs.Tab>
            {canLoad && <Tabs.Tab value="teks">Muat berkas teks</Tabs.Tab>}
          </Tabs.List>
          <Tabs.Panel value="grid" pt="md"><GridPanel seg={seg} prefix={report.prefix_table ?? ''} /></Tabs.Panel>
          <Tabs.Panel value="unduh" pt="md"><DownloadPanel report={report} seg={seg} /></Tabs.Panel>
          {canLoad && <Tabs.Panel value="teks" pt="md">
            <TextFileLoad base="/api/scv" prefix={report.prefix_table ?? ''} reportName={report.nama_laporan ?? ''}
              refreshKey={['scv', report.prefix_table ?? '']}
              targets={Object.entries(SCV_LAYOUTS).map(([code, l]) => ({
                table: l.table, label: SEGMENTS.find((s) => s.label.includes(`(${code})`))?.label ?? code, code, columns: l.columns,
              }))} />
          </Tabs.Panel>}
        </Tabs>
      )}
    </Stack>
  );
}
