import { ActionIcon, Badge, Radio, Select, Table, Text, Tooltip } from '@mantine/core';
import { modals } from '@mantine/modals';
import { notifications } from '@mantine/notifications';
import { useMutation, useQueryClient } from '@tanstack/react-query';
import { Trash2 } from 'lucide-react';
import type { ReportRow } from '../../api/types';
import { JENIS_LAPBUL, periodLabel } from '../../lib/format';
import { statusColor } from '../lapbul/ReportList';
import { deleteReport, reportsKey, updateStatus, type Kode } from './api';

const STATUSES = ['Draft', 'Belum Lapor', 'Sudah Lapor'];

interface Props {
  kode: Kode;
  reports: ReportRow[];
  selectedId: number | null;
  onSelect: (r: ReportRow) => void;
}

export function ReportList({ kode, reports, selectedId, onSelect }: Props) {
  const qc = useQueryClient();
  const done = (msg?: string) => {
    if (msg) notifications.show({ color: 'green', message: msg });
    qc.invalidateQueries({ queryKey: reportsKey(kode) });
  };
  const fail = (e: Error) => notifications.show({ color: 'red', message: e.message });
  const remove = useMutation({ mutationFn: deleteReport, onSuccess: (r) => done(r.responseMessage), onError: fail });
  const status = useMutation({
    mutationFn: (v: { id: number; s: string }) => updateStatus(v.id, v.s),
    onSuccess: (r) => done(r.responseMessage),
    onError: fail,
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

  if (reports.length === 0) return <Text c="dimmed">Belum ada laporan. Buat laporan baru untuk memulai.</Text>;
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
              <Table.Td>{JENIS_LAPBUL[r.jenis_pelaporan ?? ''] ?? r.jenis_pelaporan}</Table.Td>
              <Table.Td>{r.no_surat}</Table.Td>
              <Table.Td>
                <Select size="xs" w={140} data={STATUSES} value={r.status_lapor} aria-label="Status laporan"
                  allowDeselect={false} onChange={(s) => s && status.mutate({ id: r.id, s })}
                  leftSection={<Badge size="xs" circle color={statusColor(r.status_lapor)}> </Badge>} />
              </Table.Td>
              <Table.Td>{r.tanggal_dibuat}<Text size="xs" c="dimmed">{r.dibuat_oleh}</Text></Table.Td>
              <Table.Td>
                <Tooltip label="Hapus"><ActionIcon variant="subtle" color="red" onClick={() => confirmDelete(r)} aria-label="Hapus"><Trash2 size={16} /></ActionIcon></Tooltip>
              </Table.Td>
            </Table.Tr>
          ))}
        </Table.Tbody>
      </Table>
    </Table.ScrollContainer>
  );
}
