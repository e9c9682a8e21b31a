import { Alert, Button, FileInput, Group, Stack, Text, Title } from '@mantine/core';
import { notifications } from '@mantine/notifications';
import { useMutation, useQueryClient } from '@tanstack/react-query';
import { confirmChange } from '../../shell/prompt';
import { FileArchive, FileSpreadsheet, Upload } from 'lucide-react';
import { useState } from 'react';
import type { ReportRow } from '../../api/types';
import { useRight } from '../../shell/useRights';
import { IMPORT_BUTTON, importConfirm, importSummary, SCV_IMPORT } from '../../components/reports/workbookImport';
import { ParticipantCodeWarning, PLACEHOLDER_CODE, placeholderWarning, useParticipantPlaceholder } from './ParticipantCode';
import { getSession, isAdmin } from '../../auth/session';
import { askNotFinal } from '../../components/reports/FinalNotice';
import { withFinalConfirm } from '../../lib/finalOutput';
import { downloadSegmentWorkbook, downloadTextZip, downloadWorkbook, importWorkbook, type Segment } from './api';

export function DownloadPanel({ report, seg }: { report: ReportRow; seg: Segment }) {
  const prefix = report.prefix_table ?? '';
  const [file, setFile] = useState<File | null>(null);
  const [answer, setAnswer] = useState<{ ok: boolean; text: string } | null>(null);
  const qc = useQueryClient();
  const canImport = useRight('scv.proses');
  const placeholder = useParticipantPlaceholder();
  const saved = (name: string) => notifications.show({ color: 'green', message: `Berkas ${name} diunduh` });
  // Results that are not final go out only once the clerk confirms what is due.
  const txt = useMutation({
    mutationFn: () => withFinalConfirm((c) => downloadTextZip(report, c), askNotFinal('File teks SCV')),
    onSuccess: (name) => {
      if (!name) return;
      if (placeholder)
        notifications.show({ color: 'yellow', message: `Berkas ${name} diunduh dengan kode kepesertaan ${PLACEHOLDER_CODE}. ${placeholderWarning(isAdmin(getSession()))}` });
      else saved(name);
    },
  });
  const book = useMutation({
    mutationFn: () => withFinalConfirm((c) => downloadWorkbook(report, c), askNotFinal('Workbook laporan')),
    onSuccess: (name) => name && saved(name),
  });
  const one = useMutation({
    mutationFn: () => withFinalConfirm((c) => downloadSegmentWorkbook(seg.key, prefix, c), askNotFinal(`Excel ${seg.label}`)),
    onSuccess: (name) => name && saved(name),
  });
  const imp = useMutation({
    mutationFn: () => importWorkbook(file!, prefix),
    onSuccess: (r) => {
      const ok = r.responseCode === '00' || r.success === true;
      setAnswer({ ok, text: r.responseMessage ?? r.message ?? '' });
      if (ok) qc.invalidateQueries({ queryKey: ['scv', prefix] });
    },
    onError: (e) => setAnswer({ ok: false, text: (e as Error).message }),
  });
  return (
    <Stack>
      <Title order={5}>Unduh</Title>
      <ParticipantCodeWarning />
      <Group>
        <Button leftSection={<FileArchive size={16} />} onClick={() => txt.mutate()} loading={txt.isPending} data-testid="download-txt">
          File teks LPS (ZIP)
        </Button>
        <Button leftSection={<FileSpreadsheet size={16} />} variant="light" onClick={() => book.mutate()} loading={book.isPending}>
          Workbook laporan (4 sheet)
        </Button>
        <Button leftSection={<FileSpreadsheet size={16} />} variant="light" onClick={() => one.mutate()} loading={one.isPending}>
          Workbook {seg.label}
        </Button>
      </Group>
      {canImport && (<>
      <Title order={5} mt="md">Impor workbook</Title>
      <Text size="sm" c="dimmed">{importSummary(SCV_IMPORT)}</Text>
      <Group align="flex-end">
        <FileInput label="Berkas .xlsx" accept=".xlsx" value={file} onChange={setFile} w={320} clearable />
        <Button leftSection={<Upload size={16} />} disabled={!file} loading={imp.isPending} onClick={() => confirmChange('Impor workbook?', importConfirm(SCV_IMPORT, 'SCV', file?.name ?? ''), IMPORT_BUTTON, () => imp.mutate())}>Impor</Button>
      </Group>
      {answer && <Alert color={answer.ok ? 'green' : 'red'} data-testid="import-answer">{answer.text}</Alert>}
      </>)}
    </Stack>
  );
}
