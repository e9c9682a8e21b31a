import { Alert, Group, Loader, Select, Stack, Tabs, Text, Title } from '@mantine/core';
import { useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import { FinalNotice } from '../../components/reports/FinalNotice';
import { fetchRuns, getStatusHasil, lapbulReportsKey, listReports } from './api';
import { DownloadPanel } from './DownloadPanel';
import { GRID_FORMS } from './forms';
import { GridPanel } from './GridPanel';
import { KomparasiPanel } from './KomparasiPanel';
import { ReportPicker } from './ReportPicker';
import { SummaryPanel } from './SummaryPanel';
import { useSelectedReport } from './useSelectedReport';
import { ValidasiPanel } from './ValidasiPanel';
import { useRight } from '../../shell/useRights';
import { ReportNotices } from '../../components/reports/ReportNotices';

export default function Report() {
  const reports = useQuery({ queryKey: lapbulReportsKey, queryFn: listReports });
  const [report, select] = useSelectedReport(reports.data);
  const [form, setForm] = useState('form0100');
  const [tab, setTab] = useState<string | null>('grid');
  const canImport = useRight('lapbul.proses');
  const formLabel = GRID_FORMS.find((f) => f.key === form)?.label ?? form;
  const notice = report && <FinalNotice module="lapbul" prefix={report.prefix_table ?? ''} fetchState={getStatusHasil} />;
  return (
    <Stack>
      <Title order={2}>Laporan Bulanan BPR - Report</Title>
      {reports.isLoading && <Loader />}
      {reports.isError && <Alert color="red">{(reports.error as Error).message}</Alert>}
      <Group align="flex-end">
        <ReportPicker reports={reports.data ?? []} value={report} onChange={select} />
        <Select label="Form" searchable w={360} value={form} onChange={(v) => v && setForm(v)} allowDeselect={false}
          data={GRID_FORMS.map((f) => ({ value: f.key, label: f.label }))} data-testid="form-picker" />
      </Group>
      {!report && <Text c="dimmed">Pilih laporan untuk melihat datanya.</Text>}
      <ReportNotices scope="lapbul" fetchRuns={fetchRuns} report={report} />
      {report && (
        <Tabs value={tab} onChange={setTab} keepMounted={false}>
          <Tabs.List>
            <Tabs.Tab value="grid">Data form</Tabs.Tab>
            <Tabs.Tab value="resume">Ringkasan</Tabs.Tab>
            <Tabs.Tab value="validasi">Validasi silang</Tabs.Tab>
            <Tabs.Tab value="komparasi">Komparasi periode</Tabs.Tab>
            <Tabs.Tab value="unduh">{canImport ? 'Unduh & impor' : 'Unduh'}</Tabs.Tab>
          </Tabs.List>
          <Tabs.Panel value="grid" pt="md"><GridPanel form={form} prefix={report.prefix_table ?? ''} /></Tabs.Panel>
          {/* The figures of a report whose results are not final say so above them. */}
          <Tabs.Panel value="resume" pt="md"><Stack>{notice}<SummaryPanel report={report} /></Stack></Tabs.Panel>
          <Tabs.Panel value="validasi" pt="md"><Stack>{notice}<ValidasiPanel prefix={report.prefix_table ?? ''} /></Stack></Tabs.Panel>
          <Tabs.Panel value="komparasi" pt="md"><Stack>{notice}<KomparasiPanel report={report} reports={reports.data ?? []} /></Stack></Tabs.Panel>
          <Tabs.Panel value="unduh" pt="md"><DownloadPanel report={report} form={form} formLabel={formLabel} /></Tabs.Panel>
        </Tabs>
      )}
    </Stack>
  );
}
