import { Button, FileInput, Group, Paper, Stack, Text, Title } from '@mantine/core';
import { notifications } from '@mantine/notifications';
import { useMutation, useQueryClient } from '@tanstack/react-query';
import { confirmChange } from '../../shell/prompt';
import { Download, FileSpreadsheet, Upload } from 'lucide-react';
import { useState } from 'react';
import type { ReportRow } from '../../api/types';
import { IMPORT_BUTTON, importConfirm, importSummary, OBOX_IMPORT, type WorkbookImport } from '../../components/reports/workbookImport';
import { askNotFinal, FinalNotice } from '../../components/reports/FinalNotice';
import { withFinalConfirm, type FinalState } from '../../lib/finalOutput';
import { downloadTextBundle, downloadWorkbook, getStatusHasil, importWorkbook, type Reply } from './api';

export interface DownloadCalls {
  // `confirm`: what a refusal for results that are not final named (the clerk chose to go on).
  text: (r: ReportRow, confirm?: string) => Promise<string>;
  workbook: (r: ReportRow, confirm?: string) => Promise<string>;
  importBook: (f: File, prefixTable: string) => Promise<Reply>;
  // What the import does to the tables, as the panel tells it.
  imports: WorkbookImport;
  module: string;
  // Whether the report's outputs are of final results, said above the buttons.
  status?: (prefixTable: string) => Promise<FinalState>;
}

const OBOX_CALLS: DownloadCalls = { text: downloadTextBundle, workbook: downloadWorkbook, importBook: importWorkbook, imports: OBOX_IMPORT, module: 'obox',
  status: getStatusHasil };

// Text bundle, workbook and workbook import of one report (OBOX by default, LTBPR too).
export function Downloads({ report, calls = OBOX_CALLS }: { report: ReportRow; calls?: DownloadCalls }) {
  const qc = useQueryClient();
  const [file, setFile] = useState<File | null>(null);
  const fail = (e: Error) => notifications.show({ color: 'red', message: e.message });
  const ok = (name: string) => notifications.show({ color: 'green', message: `Berkas ${name} diunduh` });
  // Results that are not final go out only once the clerk confirms what is due.
  const txt = useMutation({
    mutationFn: () => withFinalConfirm((c) => calls.text(report, c), askNotFinal('Berkas teks')),
    onSuccess: (name) => name && ok(name), onError: fail,
  });
  const xls = useMutation({
    mutationFn: () => withFinalConfirm((c) => calls.workbook(report, c), askNotFinal('Workbook Excel')),
    onSuccess: (name) => name && ok(name), onError: fail,
  });
  const imp = useMutation({
    mutationFn: (f: File) => calls.importBook(f, report.prefix_table ?? ''),
    onSuccess: (r) => {
      notifications.show({ color: 'green', message: r.responseMessage ?? r.message ?? 'Import selesai' });
      qc.invalidateQueries({ queryKey: [calls.module, report.prefix_table] });
      setFile(null);
    },
    onError: fail,
  });
  return (
    <Paper withBorder p="md">
      <Stack>
        <Title order={4}>Unduh dan impor</Title>
        {calls.status && <FinalNotice module={calls.module} prefix={report.prefix_table ?? ''} fetchState={calls.status} />}
        <Group>
          <Button leftSection={<Download size={16} />} onClick={() => txt.mutate()} loading={txt.isPending}>Unduh berkas teks (ZIP)</Button>
          <Button leftSection={<FileSpreadsheet size={16} />} variant="light" onClick={() => xls.mutate()} loading={xls.isPending}>
            Unduh workbook Excel
          </Button>
        </Group>
        <Text size="sm" c="dimmed">{importSummary(calls.imports)}</Text>
        <Group align="flex-end">
          <FileInput label="Workbook (.xlsx)" accept=".xlsx" value={file} onChange={setFile} w={320} clearable />
          <Button leftSection={<Upload size={16} />} disabled={!file} loading={imp.isPending} onClick={() => file && confirmChange('Impor workbook?', importConfirm(calls.imports, calls.module.toUpperCase(), file.name), IMPORT_BUTTON, () => imp.mutate(file))}>Impor</Button>
        </Group>
      </Stack>
    </Paper>
  );
}
