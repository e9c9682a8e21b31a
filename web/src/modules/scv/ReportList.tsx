import { ActionIcon, Badge, Group, Radio, Select, Table, Text, Tooltip } from '@mantine/core';
import { modals } from '@mantine/modals';
import { notifications } from '@mantine/notifications';
import { useMutation, useQueryClient } from '@tanstack/react-query';
import { FilePen, Trash2 } from 'lucide-react';
import type { ReportRow } from '../../api/types';
import { periodLabel } from '../../lib/format';
import { promptText } from '../../shell/prompt';
import { statusColor } from '../lapbul/ReportList';
import { deleteReport, JENIS_SCV, scvReportsKey, updateReport, updateStatus } from './api';
import { jenisOptions } from './CreateReportModal';

const STATUSES = ['Draft', 'Belum Lapor', 'Sudah Lapor'];

interface Props {
  reports: ReportRow[];
  selectedId: number | null;
  onSelect: (r: ReportRow) => void;
}

export function ReportList({ reports, selectedId, onSelect }: Props) {
  const qc = useQueryClient();
  const done = (msg?: string) => {
    if (msg) notifications.show({ color: 'green', message: msg });
    qc.invalidateQueries({ queryKey: scvReportsKey });
  };
  const remove = useMutation({ mutationFn: deleteReport, onSuccess: (r) => done(r.responseMessage) });
  const status = useMutation({
    mutationFn: (v: { id: number; s: string }) => updateStatus(v.id, v.s),
    onSuccess: (r) => done(r.responseMessage),
  });
  const update = useMutation({
    mutationFn: (v: { id: number; jenis: string; surat: string }) => updateReport(v.id, v.jenis, v.surat),
    onSuccess: (r) => done(r.responseMessage),
  });

  const confirmDelete = (r: ReportRow) =>
    modals.openConfirmModal({
      title: 'Hapus laporan',
      children: (
        <Text size="sm">
          Hapus laporan <b>{r.nama_laporan}</b> ({r.prefix_table}) beserta seluruh tabelnya? Tindakan ini tidak dapat dibatalkan.
        </Text>
      ),
      labels: { confirm: 'Hapus', cancel: 'Batal' },
      confirmProps: { color: 'red', 'data-testid': 'confirm-delete' } as Record<string, string>,
      onConfirm: () => remove.mutate(r.id),
    });

  const askUpdate = async (r: ReportRow) => {
    const jenis = await promptText({ title: `Koreksi ${r.nama_laporan}`, label: 'Jenis pelaporan', options: jenisOptions,
      initial: r.jenis_pelaporan ?? '0' });
    if (jenis === null) return;
    const surat = await promptText({ title: 'Nomor surat', label: 'Nomor surat', initial: r.no_surat ?? '' });
    if (surat === null) return;
    update.mutate({ id: r.id, jenis, surat });
  };

  if (reports.length === 0) return <Text c="dimmed">Belum ada laporan SCV. Buat laporan baru untuk memulai.</Text>;
  return (
    <Table.ScrollContainer minWidth={800}>
      <Table highlightOnHover striped data-testid="report-list">
        <Table.Thead>
          <Table.Tr>
            <Table.Th />
            <Table.Th>Periode</Table.Th>
            <Table.Th>Nama laporan</Table.Th>
            <Table.Th>Jenis</Table.Th>
            <Table.Th>No. surat</Table.Th>
            <Table.Th>Status</Table.Th>
            <Table.Th>Dibuat</Table.Th>
            <Table.Th>Aksi</Table.Th>
          </Table.Tr>
        </Table.Thead>
        <Table.Tbody>
          {reports.map((r) => (
            <Table.Tr key={r.id} data-prefix={r.prefix_table} bg={r.id === selectedId ? 'blue.0' : undefined}>
              <Table.Td>
                <Radio checked={r.id === selectedId} onChange={() => onSelect(r)} aria-label={`Pilih ${r.nama_laporan}`} />
              </Table.Td>
              <Table.Td>{periodLabel(r.periode)}</Table.Td>
              <Table.Td>{r.nama_laporan}</Table.Td>
              <Table.Td>{JENIS_SCV[r.jenis_pelaporan ?? ''] ?? r.jenis_pelaporan}</Table.Td>
              <Table.Td>{r.no_surat}</Table.Td>
              <Table.Td>
                <Select size="xs" w={140} data={STATUSES} value={r.status_lapor} aria-label="Status laporan"
                  allowDeselect={false} onChange={(s) => s && status.mutate({ id: r.id, s })}
                  leftSection={<Badge size="xs" circle color={statusColor(r.status_lapor)}> </Badge>} />
              </Table.Td>
              <Table.Td>{r.tanggal_dibuat}<Text size="xs" c="dimmed">{r.dibuat_oleh}</Text></Table.Td>
              <Table.Td>
                <Group gap={4} wrap="nowrap">
                  <Tooltip label="Ubah jenis dan nomor surat"><ActionIcon variant="subtle" onClick={() => askUpdate(r)} aria-label="Ubah laporan"><FilePen size={16} /></ActionIcon></Tooltip>
                  <Tooltip label="Hapus"><ActionIcon variant="subtle" color="red" onClick={() => confirmDelete(r)} aria-label="Hapus"><Trash2 size={16} /></ActionIcon></Tooltip>
                </Group>
              </Table.Td>
            </Table.Tr>
          ))}
        </Table.Tbody>
      </Table>
    </Table.ScrollContainer>
  );
}
