import { Alert, Button, FileInput, Group, Stack, Text, Title } from '@mantine/core';
import { notifications } from '@mantine/notifications';
import { useMutation, useQueryClient } from '@tanstack/react-query';
import { confirmChange } from '../../shell/prompt';
import { FileArchive, FileSpreadsheet, Upload } from 'lucide-react';
import { useState } from 'react';
import type { ReportRow } from '../../api/types';
import { reportTitle } from '../../lib/format';
import { IMPORT_BUTTON, importSummary, LAPBUL_IMPORT } from '../../components/reports/workbookImport';
import { useRight } from '../../shell/useRights';
import { downloadFormWorkbook, downloadTextZip, downloadWorkbook, importWorkbook, type ImportedForm } from './api';
import { GRID_FORMS } from './forms';
import { askNotFinal } from '../../components/reports/FinalNotice';
import { withFinalConfirm } from '../../lib/finalOutput';

const count = (n: number) => `${n.toLocaleString('id-ID')} baris`;

// "Form 06 Kredit yang Diberikan (150 baris, menggantikan 148 baris)", one per form.
function replaced(forms: ImportedForm[], asked: boolean) {
  return forms.map((f) => {
    const label = GRID_FORMS.find((g) => g.table === f.form)?.label ?? f.table;
    const before = asked && f.rowsBefore !== undefined ? `, menggantikan ${count(f.rowsBefore)}` : '';
    return `${label} (${count(f.rows)}${before})`;
  }).join('; ');
}

export function DownloadPanel({ report, form, formLabel }: { report: ReportRow; form: string; formLabel: string }) {
  const prefix = report.prefix_table ?? '';
  const [file, setFile] = useState<File | null>(null);
  const [answer, setAnswer] = useState<{ ok: boolean; text: string } | null>(null);
  const qc = useQueryClient();
  const canImport = useRight('lapbul.proses');
  const saved = (name: string) => notifications.show({ color: 'green', message: `Berkas ${name} diunduh` });
  // Results that are not final go out only once the clerk confirms what is due.
  const txt = useMutation({
    mutationFn: () => withFinalConfirm((c) => downloadTextZip(report, c), askNotFinal('File teks OJK')),
    onSuccess: (name) => name && saved(name),
  });
  const book = useMutation({
    mutationFn: () => withFinalConfirm((c) => downloadWorkbook(report, c), askNotFinal('Workbook laporan')),
    onSuccess: (name) => name && saved(name),
  });
  const one = useMutation({
    mutationFn: () => withFinalConfirm((c) => downloadFormWorkbook(form, prefix, c), askNotFinal(`Workbook ${formLabel}`)),
    onSuccess: (name) => name && saved(name),
  });
  const imp = useMutation({
    mutationFn: () => importWorkbook(file!, prefix),
    onSuccess: (r) => {
      const ok = r.responseCode === '00';
      setAnswer({ ok, text: ok ? `${r.responseMessage ?? ''}: ${replaced(r.tables ?? [], false)}.` : r.responseMessage ?? '' });
      if (ok) qc.invalidateQueries({ queryKey: ['lapbul', prefix] });
    },
    onError: (e) => setAnswer({ ok: false, text: (e as Error).message }),
  });
  // The file is read and checked first; the question names every form it replaces and by how many rows.
  const ask = useMutation({
    mutationFn: () => importWorkbook(file!, prefix, true),
    onMutate: () => setAnswer(null),
    onSuccess: (p) => {
      if (p.responseCode !== '00') return setAnswer({ ok: false, text: p.responseMessage ?? '' });
      const skipped = p.skipped?.length ? ` Sheet yang dilewati: ${p.skipped.map((s) => `${s.sheet} (${s.reason})`).join(', ')}.` : '';
      confirmChange('Impor workbook?',
        `Isi form berikut pada laporan ${report.nama_laporan ?? reportTitle(report.kode_laporan, report.periode)} diganti dengan baris dari berkas ${file?.name ?? ''}: ` +
        `${replaced(p.tables ?? [], true)}.${skipped} Form lain tidak berubah. Impor berlaku seluruhnya atau tidak sama sekali.`,
        IMPORT_BUTTON, () => imp.mutate());
    },
    onError: (e) => setAnswer({ ok: false, text: (e as Error).message }),
  });
  return (
    <Stack>
      <Title order={5}>Unduh</Title>
      <Group>
        <Button leftSection={<FileArchive size={16} />} onClick={() => txt.mutate()} loading={txt.isPending} data-testid="download-txt">
          File teks OJK (ZIP)
        </Button>
        <Button leftSection={<FileSpreadsheet size={16} />} variant="light" onClick={() => book.mutate()} loading={book.isPending}>
          Workbook laporan (semua form)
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
        <Button leftSection={<Upload size={16} />} disabled={!file} loading={ask.isPending || imp.isPending}
          onClick={() => ask.mutate()} data-testid="import-workbook">Impor</Button>
      </Group>
      {answer && <Alert color={answer.ok ? 'green' : 'red'} data-testid="import-answer">{answer.text}</Alert>}
      </>)}
    </Stack>
  );
}
