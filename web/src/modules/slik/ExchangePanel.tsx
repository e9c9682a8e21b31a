import { Alert, Badge, Button, FileInput, Group, Stack, Table, Text, Title } from '@mantine/core';
import { notifications } from '@mantine/notifications';
import { useMutation, useQueryClient } from '@tanstack/react-query';
import { confirmChange } from '../../shell/prompt';
import { FileArchive, FileSpreadsheet, Upload } from 'lucide-react';
import { useState } from 'react';
import type { ReportRow } from '../../api/types';
import { formatAmount, periodLabel } from '../../lib/format';
import { useRight } from '../../shell/useRights';
import { IMPORT_BUTTON, importConfirm, importSummary, SLIK_IMPORT } from '../../components/reports/workbookImport';
import { askNotFinal } from '../../components/reports/FinalNotice';
import { withFinalConfirm } from '../../lib/finalOutput';
import { downloadTextZip, downloadWorkbook, importWorkbook, kindRight, uploadEtlerr, type EtlerrReply } from './api';

export function ExchangePanel({ report }: { report: ReportRow }) {
  const prefix = report.prefix_table ?? '';
  const [book, setBook] = useState<File | null>(null);
  const [errFile, setErrFile] = useState<File | null>(null);
  const [answer, setAnswer] = useState<{ ok: boolean; text: string } | null>(null);
  const [etl, setEtl] = useState<EtlerrReply | null>(null);
  const qc = useQueryClient();
  const canImport = useRight(kindRight(report.kode_laporan));
  const saved = (name: string) => notifications.show({ color: 'green', message: `Berkas ${name} diunduh` });
  const failed = (e: Error) => notifications.show({ color: 'red', message: e.message });
  const emptyFiles = (segments: string[]) => notifications.show({
    color: 'yellow', autoClose: false, id: 'txt-empty-segments',
    message: `File teks ${segments.map((s) => s.split(':')[0]).join(', ')} tidak berisi record, padahal tabel segmennya memiliki ` +
      `${segments.map((s) => `${Number(s.split(':')[1]).toLocaleString('id-ID')} baris`).join(', ')}: tidak ada baris yang bertanda kirim.`,
  });
  // Results that are not final go out only once the clerk confirms what is due.
  const txt = useMutation({
    mutationFn: () => withFinalConfirm((c) => downloadTextZip(report, emptyFiles, c), askNotFinal('File teks SLIK')),
    onSuccess: (name) => name && saved(name), onError: failed,
  });
  const xls = useMutation({
    mutationFn: () => withFinalConfirm((c) => downloadWorkbook(report, c), askNotFinal('Workbook laporan')),
    onSuccess: (name) => name && saved(name), onError: failed,
  });
  const imp = useMutation({
    mutationFn: () => importWorkbook(book!, prefix),
    onSuccess: (r) => {
      const ok = r.responseCode === '00';
      const extra = ok && r.tables !== undefined ? ` (${formatAmount(r.tables)} tabel, ${formatAmount(r.rows)} baris)` : '';
      setAnswer({ ok, text: (r.responseMessage ?? '') + extra });
      if (ok) qc.invalidateQueries({ queryKey: ['slik', prefix] });
    },
    onError: (e) => setAnswer({ ok: false, text: (e as Error).message }),
  });
  const etlMut = useMutation({
    mutationFn: ({ periode, bank }: { periode: string; bank: string }) => uploadEtlerr(errFile!, prefix, false, periode, bank),
    onSuccess: setEtl,
    onError: (e) => setEtl({ responseCode: '99', responseMessage: (e as Error).message }),
  });
  // The upload clears send flags: what it would clear is asked first.
  const etlAsk = useMutation({
    mutationFn: () => uploadEtlerr(errFile!, prefix, true),
    onMutate: () => setEtl(null),
    onSuccess: (p) => {
      if (!p.records?.length) return setEtl(p);
      const other = !!p.periodeBerkas && !!p.periodeLaporan && p.periodeBerkas !== p.periodeLaporan;
      const otherBank = !!p.bankBerkas && !!p.bankLaporan && p.bankBerkas !== p.bankLaporan;
      const period = other ? ` Perhatian: berkas ini periode ${periodLabel(p.periodeBerkas)}, laporan ini periode ${periodLabel(p.periodeLaporan)}.` : '';
      const bank = otherBank ? ` Perhatian: berkas ini untuk bank ${p.bankBerkas}, laporan ini bank ${p.bankLaporan}.` : '';
      confirmChange('Unggah file error?', `${p.responseMessage}.${period}${bank}`, `Kosongkan tanda kirim ${p.segment}`,
        () => etlMut.mutate({ periode: other ? p.periodeBerkas! : '', bank: otherBank ? p.bankBerkas! : '' }));
    },
    onError: (e) => setEtl({ responseCode: '99', responseMessage: (e as Error).message }),
  });
  return (
    <Stack>
      <Title order={5}>Unduh</Title>
      <Group>
        <Button leftSection={<FileArchive size={16} />} onClick={() => txt.mutate()} loading={txt.isPending} data-testid="download-txt">
          File teks SLIK (ZIP)
        </Button>
        <Button leftSection={<FileSpreadsheet size={16} />} variant="light" onClick={() => xls.mutate()} loading={xls.isPending}>
          Workbook laporan
        </Button>
      </Group>
      {canImport && (<>
      <Title order={5} mt="md">Impor workbook</Title>
      <Text size="sm" c="dimmed">{importSummary(SLIK_IMPORT)}</Text>
      <Group align="flex-end">
        <FileInput label="Berkas .xlsx" accept=".xlsx" value={book} onChange={setBook} w={320} clearable />
        <Button leftSection={<Upload size={16} />} disabled={!book} loading={imp.isPending} onClick={() => confirmChange('Impor workbook?', importConfirm(SLIK_IMPORT, 'SLIK', book?.name ?? ''), IMPORT_BUTTON, () => imp.mutate())}>Impor</Button>
      </Group>
      {answer && <Alert color={answer.ok ? 'green' : 'red'} data-testid="import-answer">{answer.text}</Alert>}
      </>)}
      <Title order={5} mt="md">File error OJK</Title>
      <Text size="sm" c="dimmed">Unggah file error dari OJK; nama file harus memuat kode segmen (M01/D01/D02/F01/P01/A01).</Text>
      <Group align="flex-end">
        <FileInput label="File error" value={errFile} onChange={setErrFile} w={320} clearable />
        <Button leftSection={<Upload size={16} />} disabled={!errFile} loading={etlAsk.isPending || etlMut.isPending}
          onClick={() => etlAsk.mutate()} data-testid="etlerr-upload">
          Unggah
        </Button>
      </Group>
      {etl && etl.responseCode !== '00' && <Alert color="red" data-testid="etlerr-refused">{etl.responseMessage}</Alert>}
      {etl && etl.responseCode === '00' && (
        <Stack gap="xs">
          <Alert color="blue">
            {etl.responseMessage} — segmen {etl.segment}: {formatAmount(etl.totalErrorRecords)} baris error,{' '}
            {formatAmount(etl.totalMatched)} ditemukan, {formatAmount(etl.totalNotFound)} tidak ditemukan.
            {(etl.recordsListed ?? 0) < (etl.totalErrorRecords ?? 0) &&
              ` Daftar di bawah memuat ${formatAmount(etl.recordsListed)} baris error pertama.`}
          </Alert>
          <Table.ScrollContainer minWidth={700}>
            <Table striped data-testid="etlerr-list">
              <Table.Thead>
                <Table.Tr><Table.Th>Baris</Table.Th><Table.Th>Kunci</Table.Th><Table.Th>Error</Table.Th><Table.Th>Status</Table.Th></Table.Tr>
              </Table.Thead>
              <Table.Tbody>
                {(etl.records ?? []).map((r, i) => (
                  <Table.Tr key={i}>
                    <Table.Td>{r.rowNum ?? '-'}</Table.Td>
                    <Table.Td>
                      <Text size="xs">{Object.entries(r.fields).map(([k, v]) => `${k}: ${v}`).join(' · ')}</Text>
                    </Table.Td>
                    <Table.Td>
                      {r.errors.map((e, j) => <Text size="xs" key={j}>{e.code} {e.message}</Text>)}
                    </Table.Td>
                    <Table.Td>
                      <Badge color={r.matched ? 'green' : 'red'} variant="light">{r.matched ? 'Ditemukan' : 'Tidak ditemukan'}</Badge>
                    </Table.Td>
                  </Table.Tr>
                ))}
              </Table.Tbody>
            </Table>
          </Table.ScrollContainer>
        </Stack>
      )}
    </Stack>
  );
}
