import { ActionIcon, Radio, Select, Table, Text, Tooltip } from '@mantine/core';
import { modals } from '@mantine/modals';
import { notifications } from '@mantine/notifications';
import { useMutation, useQueryClient } from '@tanstack/react-query';
import { Trash2 } from 'lucide-react';
import type { ReportRow } from '../../api/types';
import { JENIS_LAPBUL } from '../../lib/format';
import type { Reply } from './api';

const STATUSES = ['Draft', 'Belum Lapor', 'Sudah Lapor'];

// Report list shared by the OBOX and LTBPR pages: pick, status, delete.
export function ReportTable({ reports, selectedId, onSelect, queryKey, remove, setStatus, periodOf }: {
  reports: ReportRow[];
  selectedId: number | null;
  onSelect: (r: ReportRow) => void;
  queryKey: unknown[];
  remove: (id: number) => Promise<Reply>;
  setStatus: (id: number, s: string) => Promise<Reply>;
  periodOf: (r: ReportRow) => string;
}) {
  const qc = useQueryClient();
  const done = (r: Reply) => {
    notifications.show({ color: 'green', message: r.responseMessage ?? r.message ?? 'Berhasil' });
    qc.invalidateQueries({ queryKey });
  };
  const fail = (e: Error) => notifications.show({ color: 'red', message: e.message });
  const del = useMutation({ mutationFn: remove, onSuccess: done, onError: fail });
  const status = useMutation({ mutationFn: (v: { id: number; s: string }) => setStatus(v.id, v.s), onSuccess: done, onError: fail });
  const confirmDelete = (r: ReportRow) =>
    modals.openConfirmModal({
      title: 'Hapus laporan',
      children: <Text size="sm">Hapus laporan <b>{r.nama_laporan}</b> ({r.prefix_table}) beserta seluruh tabelnya? Tindakan ini tidak dapat dibatalkan.</Text>,
      labels: { confirm: 'Hapus', cancel: 'Batal' },
      confirmProps: { color: 'red', 'data-testid': 'confirm-delete' } as Record<string, string>,
      onConfirm: () => del.mutate(r.id),
    });

  if (reports.length === 0) return <Text c="dimmed">Belum ada laporan. Buat laporan baru untuk memulai.</Text>;
  return (
    <Table.ScrollContainer minWidth={700}>
      <Table highlightOnHover striped data-testid="report-list">
        <Table.Thead>
          <Table.Tr>
            <Table.Th /><Table.Th>Periode</Table.Th><Table.Th>Nama laporan</Table.Th><Table.Th>Jenis</Table.Th>
            <Table.Th>Status</Table.Th><Table.Th>Dibuat</Table.Th><Table.Th>Aksi</Table.Th>
          </Table.Tr>
        </Table.Thead>
        <Table.Tbody>
          {reports.map((r) => (
            <Table.Tr key={r.id} data-prefix={r.prefix_table} bg={r.id === selectedId ? 'blue.0' : undefined}>
              <Table.Td><Radio checked={r.id === selectedId} onChange={() => onSelect(r)} aria-label={`Pilih ${r.nama_laporan}`} /></Table.Td>
              <Table.Td>{periodOf(r)}</Table.Td>
              <Table.Td>{r.nama_laporan}</Table.Td>
              <Table.Td>{JENIS_LAPBUL[r.jenis_pelaporan ?? ''] ?? r.jenis_pelaporan}</Table.Td>
              <Table.Td>
                <Select size="xs" w={140} data={STATUSES} value={r.status_lapor} aria-label="Status laporan" allowDeselect={false}
                  onChange={(s) => s && status.mutate({ id: r.id, s })} />
              </Table.Td>
              <Table.Td>{r.tanggal_dibuat}<Text size="xs" c="dimmed">{r.dibuat_oleh}</Text></Table.Td>
              <Table.Td>
                <Tooltip label="Hapus">
                  <ActionIcon variant="subtle" color="red" onClick={() => confirmDelete(r)} aria-label="Hapus"><Trash2 size={16} /></ActionIcon>
                </Tooltip>
              </Table.Td>
            </Table.Tr>
          ))}
        </Table.Tbody>
      </Table>
    </Table.ScrollContainer>
  );
}
