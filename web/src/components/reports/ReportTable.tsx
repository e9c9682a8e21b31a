import { ActionIcon, Alert, Badge, Group, Radio, Select, Table, Text, Tooltip } from '@mantine/core';
import { modals } from '@mantine/modals';
import { notifications } from '@mantine/notifications';
import { useMutation, useQueryClient } from '@tanstack/react-query';
import { Trash2 } from 'lucide-react';
import type { ReactNode } from 'react';
import type { ReportRow } from '../../api/types';
import type { ReportRuns } from '../../lib/runBook';
import { formatDateTime, JENIS_LAPBUL, periodLabel, reportName, reportTitle } from '../../lib/format';
import { INCOMPLETE, INCOMPLETE_ACTION, isIncomplete } from '../../lib/reportState';

const STATUSES = ['Draft', 'Belum Lapor', 'Sudah Lapor'];

export function statusColor(s: string | null): string {
  return s === 'Sudah Lapor' ? 'green' : s === 'Belum Lapor' ? 'orange' : 'gray';
}

// What the registry routes answer; the modules word it in either key.
export interface RegistryReply {
  responseMessage?: string;
  message?: string;
}

interface Props {
  reports: ReportRow[];
  selectedId: number | null;
  onSelect: (r: ReportRow) => void;
  queryKey: readonly unknown[];
  remove: (id: number) => Promise<RegistryReply>;
  setStatus: (id: number, status: string) => Promise<RegistryReply>;
  periodOf?: (r: ReportRow) => string;
  jenisLabels?: Record<string, string>;
  // The letter number column, for the reports that carry one.
  showLetter?: boolean;
  // The module's own actions, before the delete button.
  actions?: (r: ReportRow) => ReactNode;
  emptyText?: string;
  // The report's runs: a report whose job runs is not deleted, and the dialog says so.
  runsOf?: (prefix: string) => Promise<ReportRuns>;
}

// Notifies the reply and refreshes the module's report list; for the module's own mutations too.
export function useRegistryDone(queryKey: readonly unknown[]) {
  const qc = useQueryClient();
  return {
    onSuccess: (r: RegistryReply) => {
      notifications.show({ color: 'green', message: r.responseMessage ?? r.message ?? 'Berhasil' });
      void qc.invalidateQueries({ queryKey });
    },
    onError: (e: Error) => notifications.show({ color: 'red', message: e.message }),
  };
}

// The report registry of one module: pick a report, set its status, delete it.
export function ReportTable({ reports, selectedId, onSelect, queryKey, remove, setStatus, periodOf, jenisLabels = JENIS_LAPBUL,
  showLetter = false, actions, emptyText = 'Belum ada laporan. Buat laporan baru untuk memulai.', runsOf }: Props) {
  const done = useRegistryDone(queryKey);
  const del = useMutation({ mutationFn: remove, ...done });
  const status = useMutation({ mutationFn: (v: { id: number; s: string }) => setStatus(v.id, v.s), ...done });
  const confirmDelete = async (r: ReportRow) => {
    // What keeps the report busy, in the server's words: a form running, or a run between two of its forms.
    // When the runs cannot be read the server still refuses while a run goes on.
    const busy = runsOf && r.prefix_table ? (await runsOf(r.prefix_table).catch(() => undefined))?.busy : null;
    modals.openConfirmModal({
      title: 'Hapus laporan',
      children: busy ? (
        <Alert color="orange" data-testid="delete-running">
          {busy}. Laporan <b>{reportName(r.nama_laporan)}</b> ({reportTitle(r.kode_laporan, r.periode)}) tidak dapat dihapus sebelum proses itu
          berakhir: tunggu hingga selesai atau hentikan proses itu terlebih dahulu.
        </Alert>
      ) : (
        <Text size="sm">
          Hapus laporan <b>{reportName(r.nama_laporan)}</b> ({reportTitle(r.kode_laporan, r.periode)}) beserta seluruh tabelnya? Tindakan ini tidak dapat dibatalkan.
        </Text>
      ),
      labels: { confirm: 'Hapus', cancel: 'Batal' },
      confirmProps: { color: 'red', disabled: !!busy, 'data-testid': 'confirm-delete' },
      onConfirm: () => del.mutate(r.id),
    });
  };

  if (reports.length === 0) return <Text c="dimmed">{emptyText}</Text>;
  return (
    <Table.ScrollContainer minWidth={showLetter ? 800 : 700}>
      <Table highlightOnHover striped data-testid="report-list">
        <Table.Thead>
          <Table.Tr>
            <Table.Th />
            <Table.Th>Periode</Table.Th>
            <Table.Th>Nama laporan</Table.Th>
            <Table.Th>Jenis</Table.Th>
            {showLetter && <Table.Th>No. surat</Table.Th>}
            <Table.Th>Status</Table.Th>
            <Table.Th>Dibuat</Table.Th>
            <Table.Th>Aksi</Table.Th>
          </Table.Tr>
        </Table.Thead>
        <Table.Tbody>
          {reports.map((r) => {
            const incomplete = isIncomplete(r);
            return (
            <Table.Tr key={r.id} data-prefix={r.prefix_table} data-incomplete={incomplete || undefined}
              bg={r.id === selectedId ? 'blue.0' : undefined}>
              <Table.Td>
                {/* A report without its tables cannot be opened: every page of it would fail. */}
                <Radio checked={r.id === selectedId} onChange={() => onSelect(r)} disabled={incomplete}
                  aria-label={`Pilih ${reportName(r.nama_laporan)}`} />
              </Table.Td>
              <Table.Td>{periodOf ? periodOf(r) : periodLabel(r.periode)}</Table.Td>
              <Table.Td>
                {reportName(r.nama_laporan)}
                {incomplete && (
                  <Group gap={6} data-testid="report-incomplete">
                    <Badge size="sm" color="orange" variant="light" style={{ flexShrink: 0 }}>{INCOMPLETE}</Badge>
                    <Text size="xs" c="dimmed">
                      {r.tabel_ada ?? 0} dari {r.tabel_total} tabel ada: {INCOMPLETE_ACTION}
                    </Text>
                  </Group>
                )}
              </Table.Td>
              <Table.Td>{jenisLabels[r.jenis_pelaporan ?? ''] ?? r.jenis_pelaporan}</Table.Td>
              {showLetter && <Table.Td>{r.no_surat}</Table.Td>}
              <Table.Td>
                <Select size="xs" w={140} data={STATUSES} value={r.status_lapor} aria-label="Status laporan"
                  allowDeselect={false} onChange={(s) => s && status.mutate({ id: r.id, s })}
                  leftSection={<Badge size="xs" circle color={statusColor(r.status_lapor)}> </Badge>} />
              </Table.Td>
              <Table.Td>{formatDateTime(r.tanggal_dibuat)}<Text size="xs" c="dimmed">{r.dibuat_oleh}</Text></Table.Td>
              <Table.Td>
                <Group gap={4} wrap="nowrap">
                  {actions?.(r)}
                  <Tooltip label="Hapus">
                    <ActionIcon variant="subtle" color="red" onClick={() => void confirmDelete(r)} aria-label="Hapus"><Trash2 size={16} /></ActionIcon>
                  </Tooltip>
                </Group>
              </Table.Td>
            </Table.Tr>
            );
          })}
        </Table.Tbody>
      </Table>
    </Table.ScrollContainer>
  );
}
