import { Alert, Group, Loader, Select, Stack, Tabs, Text, Title } from '@mantine/core';
import { useState } from 'react';
import { ReportPicker } from '../lapbul/ReportPicker';
import { TextFileLoad } from '../../components/reports/TextFileLoad';
import { SLIK_LAYOUTS } from '../../lib/layouts';
import { useRight } from '../../shell/useRights';
import { fetchRuns, kindRight, SEGMENTS } from './api';
import { ExchangePanel } from './ExchangePanel';
import { SegmentGrid } from './SegmentGrid';
import { SummaryPanel } from './SummaryPanel';
import { useAllReports } from './useAllReports';
import { useSelectedReport } from './useSelectedReport';
import { ReportNotices } from '../../components/reports/ReportNotices';

export default function Report() {
  const reports = useAllReports();
  const [report, select] = useSelectedReport('report', reports.data);
  const [segKey, setSegKey] = useState('f01');
  const [tab, setTab] = useState<string | null>('grid');
  const seg = SEGMENTS.find((s) => s.key === segKey) ?? SEGMENTS[0];
  const canLoad = useRight(kindRight(report?.kode_laporan ?? ''));
  return (
    <Stack>
      <Title order={2}>SLIK OJK - Report</Title>
      {reports.isLoading && <Loader />}
      {reports.error && <Alert color="red">{reports.error.message}</Alert>}
      <Group align="flex-end">
        <ReportPicker reports={reports.data ?? []} value={report} onChange={select} />
        <Select label="Segmen" w={280} value={segKey} onChange={(v) => v && setSegKey(v)} allowDeselect={false}
          data={SEGMENTS.map((s) => ({ value: s.key, label: s.label }))} data-testid="segment-picker" />
      </Group>
      {!report && <Text c="dimmed">Pilih laporan untuk melihat datanya.</Text>}
      <ReportNotices scope="slik" fetchRuns={fetchRuns} report={report} />
      {report && (
        <Tabs value={tab} onChange={setTab} keepMounted={false}>
          <Tabs.List>
            <Tabs.Tab value="grid">Data segmen</Tabs.Tab>
            <Tabs.Tab value="resume">Ringkasan &amp; status kirim</Tabs.Tab>
            <Tabs.Tab value="unduh">{canLoad ? 'Unduh, impor & file error' : 'Unduh & file error'}</Tabs.Tab>
            {canLoad && <Tabs.Tab value="teks">Muat berkas teks</Tabs.Tab>}
          </Tabs.List>
          <Tabs.Panel value="grid" pt="md"><SegmentGrid seg={seg} prefix={report.prefix_table ?? ''} /></Tabs.Panel>
          <Tabs.Panel value="resume" pt="md"><SummaryPanel report={report} /></Tabs.Panel>
          <Tabs.Panel value="unduh" pt="md"><ExchangePanel report={report} /></Tabs.Panel>
          {canLoad && <Tabs.Panel value="teks" pt="md">
            <TextFileLoad base="/api/slik" prefix={report.prefix_table ?? ''} reportName={report.nama_laporan ?? ''}
              refreshKey={['slik', report.prefix_table ?? '']}
              alsoReplaces="Tanda kirim setiap baris ikut diatur ulang: semua baris segmen ini bertanda kirim dan masuk berkas kirim berikutnya."
              targets={SEGMENTS.map((s) => ({
                table: `slik_${s.key}`, label: s.label, code: s.key.toUpperCase(), columns: SLIK_LAYOUTS[s.key.toUpperCase()]?.columns ?? [],
                commaDecimals: ['suku_bunga'],
              }))} />
          </Tabs.Panel>}
        </Tabs>
      )}
    </Stack>
  );
}
