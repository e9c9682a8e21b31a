import { Button, FileInput, Group, Paper, Stack, Text, Title } from '@mantine/core';
import { notifications } from '@mantine/notifications';
import { useMutation, useQueryClient } from '@tanstack/react-query';
import { Download, FileSpreadsheet, Upload } from 'lucide-react';
import { useState } from 'react';
import type { ReportRow } from '../../api/types';
import { downloadTextBundle, downloadWorkbook, importWorkbook } from './api';

export function Downloads({ report }: { report: ReportRow }) {
  const qc = useQueryClient();
  const [file, setFile] = useState<File | null>(null);
  const fail = (e: Error) => notifications.show({ color: 'red', message: e.message });
  const ok = (name: string) => notifications.show({ color: 'green', message: `Berkas ${name} diunduh` });
  const txt = useMutation({ mutationFn: () => downloadTextBundle(report), onSuccess: ok, onError: fail });
  const xls = useMutation({ mutationFn: () => downloadWorkbook(report), onSuccess: ok, onError: fail });
  const imp = useMutation({
    mutationFn: (f: File) => importWorkbook(f, report.prefix_table ?? ''),
    onSuccess: (r) => {
      notifications.show({ color: 'green', message: r.responseMessage ?? r.message ?? 'Import selesai' });
      qc.invalidateQueries({ queryKey: ['obox', report.prefix_table] });
      setFile(null);
    },
    onError: fail,
  });
  return (
    <Paper withBorder p="md">
      <Stack>
        <Title order={4}>Unduh dan impor</Title>
        <Group>
          <Button leftSection={<Download size={16} />} onClick={() => txt.mutate()} loading={txt.isPending}>Unduh berkas teks (ZIP)</Button>
          <Button leftSection={<FileSpreadsheet size={16} />} variant="light" onClick={() => xls.mutate()} loading={xls.isPending}>
            Unduh workbook Excel
          </Button>
        </Group>
        <Text size="sm" c="dimmed">Impor workbook mengganti isi form laporan ini dengan isi lembar yang sesuai.</Text>
        <Group align="flex-end">
          <FileInput label="Workbook (.xlsx)" accept=".xlsx" value={file} onChange={setFile} w={320} clearable />
          <Button leftSection={<Upload size={16} />} disabled={!file} loading={imp.isPending} onClick={() => file && imp.mutate(file)}>Impor</Button>
        </Group>
      </Stack>
    </Paper>
  );
}
