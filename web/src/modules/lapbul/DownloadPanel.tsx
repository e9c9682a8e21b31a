import { Alert, Button, FileInput, Group, Stack, Text, Title } from '@mantine/core';
import { notifications } from '@mantine/notifications';
import { useMutation, useQueryClient } from '@tanstack/react-query';
import { confirmChange } from '../../shell/prompt';
import { FileArchive, FileSpreadsheet, Upload } from 'lucide-react';
import { useState } from 'react';
import type { ReportRow } from '../../api/types';
import { importButton, importConfirm, importSummary, LAPBUL_IMPORT } from '../../components/reports/workbookImport';
import { useRight } from '../../shell/useRights';
import { downloadFormWorkbook, downloadTextZip, downloadWorkbook, importWorkbook } from './api';

export function DownloadPanel({ report, form, formLabel }: { report: ReportRow; form: string; formLabel: string }) {
  const prefix = report.prefix_table ?? '';
  const [file, setFile] = useState<File | null>(null);
  const [answer, setAnswer] = useState<{ ok: boolean; text: string } | null>(null);
  const qc = useQueryClient();
  const canImport = useRight('lapbul.proses');
  const saved = (name: string) => notifications.show({ color: 'green', message: `Berkas ${name} diunduh` });
  const txt = useMutation({ mutationFn: () => downloadTextZip(report), onSuccess: saved });
  const book = useMutation({ mutationFn: () => downloadWorkbook(report), onSuccess: saved });
  const one = useMutation({ mutationFn: () => downloadFormWorkbook(form, prefix), onSuccess: saved });
  const imp = useMutation({
    mutationFn: () => importWorkbook(file!, prefix),
    onSuccess: (r) => {
      const ok = r.responseCode === '00';
      setAnswer({ ok, text: r.responseMessage ?? '' });
      if (ok) qc.invalidateQueries({ queryKey: ['lapbul', prefix] });
    },
  });
  return (
    <Stack>
      <Title order={5}>Unduh</Title>
      <Group>
        <Button leftSection={<FileArchive size={16} />} onClick={() => txt.mutate()} loading={txt.isPending} data-testid="download-txt">
          File teks OJK (ZIP)
        </Button>
        <Button leftSection={<FileSpreadsheet size={16} />} variant="light" onClick={() => book.mutate()} loading={book.isPending}>
          Workbook laporan (500 baris pertama tiap form)
        </Button>
        <Button leftSection={<FileSpreadsheet size={16} />} variant="light" onClick={() => one.mutate()} loading={one.isPending}>
          Workbook {formLabel}
        </Button>
      </Group>
      {canImport && (<>
      <Title order={5} mt="md">Impor workbook</Title>
      <Text size="sm" c="dimmed">{importSummary(LAPBUL_IMPORT)}</Text>
      <Group align="flex-end">
        <FileInput label="Berkas .xlsx" accept=".xlsx" value={file} onChange={setFile} w={320} clearable />
        <Button leftSection={<Upload size={16} />} disabled={!file} loading={imp.isPending} onClick={() => confirmChange('Impor workbook?', importConfirm(LAPBUL_IMPORT, 'LAPBUL', file?.name ?? ''), importButton(LAPBUL_IMPORT), () => imp.mutate())}>Impor</Button>
      </Group>
      {answer && <Alert color={answer.ok ? 'green' : 'red'} data-testid="import-answer">{answer.text}</Alert>}
      </>)}
    </Stack>
  );
}
