import { ActionIcon, Tooltip } from '@mantine/core';
import { useMutation } from '@tanstack/react-query';
import { FilePen } from 'lucide-react';
import type { ReportRow } from '../../api/types';
import { ReportTable, useRegistryDone } from '../../components/reports/ReportTable';
import { promptText } from '../../shell/prompt';
import { deleteReport, fetchRuns, JENIS_SCV, scvReportsKey, updateReport, updateStatus } from './api';
import { jenisOptions } from './CreateReportModal';

interface Props {
  reports: ReportRow[];
  selectedId: number | null;
  onSelect: (r: ReportRow) => void;
}

export function ReportList({ reports, selectedId, onSelect }: Props) {
  const update = useMutation({
    mutationFn: (v: { id: number; jenis: string; surat: string }) => updateReport(v.id, v.jenis, v.surat),
    ...useRegistryDone(scvReportsKey),
  });
  const askUpdate = async (r: ReportRow) => {
    const jenis = await promptText({ title: `Koreksi ${r.nama_laporan}`, label: 'Jenis pelaporan', options: jenisOptions,
      initial: r.jenis_pelaporan ?? '0' });
    if (jenis === null) return;
    const surat = await promptText({ title: 'Nomor surat', label: 'Nomor surat', initial: r.no_surat ?? '' });
    if (surat === null) return;
    update.mutate({ id: r.id, jenis, surat });
  };
  return (
    <ReportTable reports={reports} selectedId={selectedId} onSelect={onSelect} queryKey={scvReportsKey}
      remove={deleteReport} setStatus={updateStatus} jenisLabels={JENIS_SCV} showLetter runsOf={fetchRuns}
      emptyText="Belum ada laporan SCV. Buat laporan baru untuk memulai."
      actions={(r) => (
        <Tooltip label="Ubah jenis dan nomor surat">
          <ActionIcon variant="subtle" onClick={() => askUpdate(r)} aria-label="Ubah laporan"><FilePen size={16} /></ActionIcon>
        </Tooltip>
      )} />
  );
}
