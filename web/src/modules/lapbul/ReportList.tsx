import { ActionIcon, Tooltip } from '@mantine/core';
import { useMutation } from '@tanstack/react-query';
import { Copy, FilePen } from 'lucide-react';
import type { ReportRow } from '../../api/types';
import { getSession } from '../../auth/session';
import { ReportTable, useRegistryDone } from '../../components/reports/ReportTable';
import { promptText } from '../../shell/prompt';
import { deleteReport, duplicateReport, fetchRuns, lapbulReportsKey, updateLetter, updateStatus } from './api';
import { jenisOptions } from './CreateReportModal';

interface Props {
  reports: ReportRow[];
  selectedId: number | null;
  onSelect: (r: ReportRow) => void;
}

export function ReportList({ reports, selectedId, onSelect }: Props) {
  const done = useRegistryDone(lapbulReportsKey);
  const letter = useMutation({ mutationFn: (v: { id: number; s: string }) => updateLetter(v.id, v.s), ...done });
  const duplicate = useMutation({
    mutationFn: (v: { id: number; jenis: string; surat: string }) =>
      duplicateReport(v.id, v.jenis, v.surat, getSession()?.username ?? ''),
    ...done,
  });

  const askDuplicate = async (r: ReportRow) => {
    const jenis = await promptText({
      title: `Duplikasi ${r.nama_laporan}`,
      label: 'Jenis laporan tujuan',
      options: jenisOptions.filter((o) => o.value !== r.jenis_pelaporan),
    });
    if (jenis === null) return;
    const surat = jenis === '2' ? await promptText({ title: 'Nomor surat', label: 'Nomor surat OJK', required: true }) : '';
    if (surat === null) return;
    duplicate.mutate({ id: r.id, jenis, surat });
  };

  const askLetter = async (r: ReportRow) => {
    const s = await promptText({ title: 'Ubah nomor surat', label: 'Nomor surat', initial: r.no_surat ?? '' });
    if (s !== null) letter.mutate({ id: r.id, s });
  };

  return (
    <ReportTable reports={reports} selectedId={selectedId} onSelect={onSelect} queryKey={lapbulReportsKey}
      remove={deleteReport} setStatus={updateStatus} showLetter runsOf={fetchRuns}
      actions={(r) => (
        <>
          <Tooltip label="Ubah nomor surat"><ActionIcon variant="subtle" onClick={() => askLetter(r)} aria-label="Ubah nomor surat"><FilePen size={16} /></ActionIcon></Tooltip>
          <Tooltip label="Duplikasi"><ActionIcon variant="subtle" onClick={() => askDuplicate(r)} aria-label="Duplikasi"><Copy size={16} /></ActionIcon></Tooltip>
        </>
      )} />
  );
}
