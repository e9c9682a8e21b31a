import { Alert, Button, Checkbox, Group, Loader, Stack, Table, Text, TextInput, Title } from '@mantine/core';
import { notifications } from '@mantine/notifications';
import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { Save } from 'lucide-react';
import { useMemo, useState } from 'react';
import { formatAmount, formatDate } from '../../lib/format';
import { listRegister, saveRegister, type RegisterKind } from './api';

// Loans the report may carry as charged off / written off: the user ticks which
// are registered; only the changed ticks are sent.
export function RegisterPage({ kind, title }: { kind: RegisterKind; title: string }) {
  const qc = useQueryClient();
  const list = useQuery({ queryKey: ['slik', 'register', kind], queryFn: () => listRegister(kind) });
  const [changed, setChanged] = useState<Record<string, boolean>>({});
  const [filter, setFilter] = useState('');
  const save = useMutation({
    mutationFn: () => {
      const on = Object.entries(changed).filter(([, v]) => v).map(([k]) => k);
      const off = Object.entries(changed).filter(([, v]) => !v).map(([k]) => k);
      return saveRegister(kind, on, off);
    },
    onSuccess: (m) => {
      notifications.show({ color: 'green', message: m });
      setChanged({});
      qc.invalidateQueries({ queryKey: ['slik', 'register', kind] });
    },
    onError: (e) => notifications.show({ color: 'red', message: (e as Error).message }),
  });
  const rows = useMemo(() => {
    const f = filter.trim().toLowerCase();
    return (list.data ?? []).filter((r) => !f || r.no_rekening.toLowerCase().includes(f) || r.nama_nasabah.toLowerCase().includes(f));
  }, [list.data, filter]);
  const ticked = (no: string, server: number) => changed[no] ?? server === 1;
  return (
    <Stack>
      <Title order={2}>{title}</Title>
      <Group align="flex-end">
        <TextInput label="Cari" placeholder="No. rekening atau nama" w={280} value={filter} onChange={(e) => setFilter(e.currentTarget.value)} />
        <Button leftSection={<Save size={16} />} disabled={Object.keys(changed).length === 0} loading={save.isPending}
          onClick={() => save.mutate()}>
          Simpan ({Object.keys(changed).length} perubahan)
        </Button>
      </Group>
      {list.isLoading && <Loader />}
      {list.isError && <Alert color="red">{(list.error as Error).message}</Alert>}
      {list.data && list.data.length === 0 && <Text c="dimmed">Tidak ada rekening.</Text>}
      {rows.length > 0 && (
        <Table.ScrollContainer minWidth={700}>
          <Table striped highlightOnHover data-testid="register-list">
            <Table.Thead>
              <Table.Tr>
                <Table.Th>Terdaftar</Table.Th>
                <Table.Th>No. rekening</Table.Th>
                <Table.Th>Nama nasabah</Table.Th>
                <Table.Th style={{ textAlign: 'right' }}>Jumlah pinjaman</Table.Th>
                <Table.Th>Tgl realisasi</Table.Th>
              </Table.Tr>
            </Table.Thead>
            <Table.Tbody>
              {rows.map((r) => (
                <Table.Tr key={r.no_rekening}>
                  <Table.Td>
                    <Checkbox checked={ticked(r.no_rekening, r.is_registered)} aria-label={`Daftar ${r.no_rekening}`}
                      onChange={(e) => {
                        const v = e.currentTarget.checked;
                        setChanged((c) => {
                          const next = { ...c };
                          if (v === (r.is_registered === 1)) delete next[r.no_rekening];
                          else next[r.no_rekening] = v;
                          return next;
                        });
                      }} />
                  </Table.Td>
                  <Table.Td>{r.no_rekening}</Table.Td>
                  <Table.Td>{r.nama_nasabah}</Table.Td>
                  <Table.Td style={{ textAlign: 'right' }}>{formatAmount(r.jml_pinjaman)}</Table.Td>
                  <Table.Td>{formatDate(r.tgl_realisasi)}</Table.Td>
                </Table.Tr>
              ))}
            </Table.Tbody>
          </Table>
        </Table.ScrollContainer>
      )}
    </Stack>
  );
}
