import { Alert, Badge, Button, Group, Loader, Stack, Table, TagsInput, Text, TextInput } from '@mantine/core';
import { useQuery } from '@tanstack/react-query';
import { Columns3 } from 'lucide-react';
import { useState } from 'react';
import type { ReportRow } from '../../api/types';
import { formatAmount } from '../../lib/format';
import { compareTables, tableCompareRequest } from './api';
import { GRID_FORMS } from './forms';

// The chosen form's template table in the core-banking database against the
// report's copy in the reporting database: row counts and the columns both share.
export function TableComparePanel({ report, form }: { report: ReportRow; form: string }) {
  const [keyColumn, setKeyColumn] = useState('');
  const [exclude, setExclude] = useState<string[]>([]);
  const template = GRID_FORMS.find((f) => f.key === form)?.table ?? '';
  const current = tableCompareRequest(template, report.prefix_table ?? '', keyColumn, exclude);
  const [asked, setAsked] = useState<typeof current | null>(null);
  const q = useQuery({
    queryKey: ['compare-tables', asked],
    queryFn: () => compareTables(asked!),
    enabled: !!asked,
    retry: false,
  });
  // A result belongs to the tables it was asked for; another form or report shows none.
  const shown = asked && asked.tableA === current.tableA && asked.tableB === current.tableB;
  const data = shown ? q.data : undefined;
  return (
    <Stack>
      <Text size="sm" c="dimmed">
        Membandingkan tabel template <b>{current.tableA}</b> di database core banking dengan salinannya{' '}
        <b>{current.tableB}</b> di database pelaporan: jumlah baris dan kolom yang sama. Kolom id dan flag_detail selalu
        dikecualikan.
      </Text>
      <Group align="flex-end">
        <TextInput label="Kolom kunci" placeholder="no_rekening" w={200} value={keyColumn}
          onChange={(e) => setKeyColumn(e.currentTarget.value)} />
        <TagsInput label="Kolom dikecualikan" placeholder="Ketik nama kolom lalu Enter" w={360} value={exclude}
          onChange={setExclude} clearable />
        <Button leftSection={<Columns3 size={16} />} disabled={!template || !report.prefix_table}
          onClick={() => setAsked(current)} data-testid="compare-run">
          Bandingkan
        </Button>
      </Group>
      {shown && q.isFetching && <Loader size="sm" />}
      {shown && q.isError && <Alert color="red">{(q.error as Error).message}</Alert>}
      {data && (
        <Stack gap="xs" data-testid="compare-summary">
          <Table withTableBorder striped w="auto">
            <Table.Thead>
              <Table.Tr><Table.Th>Database</Table.Th><Table.Th>Tabel</Table.Th><Table.Th ta="right">Jumlah baris</Table.Th></Table.Tr>
            </Table.Thead>
            <Table.Tbody>
              <Table.Tr><Table.Td>Core banking</Table.Td><Table.Td>{asked!.tableA}</Table.Td><Table.Td ta="right" data-testid="compare-rows-a">{formatAmount(data.totalRowsA)}</Table.Td></Table.Tr>
              <Table.Tr><Table.Td>Pelaporan</Table.Td><Table.Td>{asked!.tableB}</Table.Td><Table.Td ta="right" data-testid="compare-rows-b">{formatAmount(data.totalRowsB)}</Table.Td></Table.Tr>
              <Table.Tr><Table.Td colSpan={2}>Selisih (pelaporan − core banking)</Table.Td><Table.Td ta="right">{formatAmount(data.totalRowsB - data.totalRowsA)}</Table.Td></Table.Tr>
            </Table.Tbody>
          </Table>
          <Text size="sm">Kolom kunci: <b>{data.keyColumn}</b></Text>
          <Text size="sm">Kolom dikecualikan: {data.excludeColumns?.length ? data.excludeColumns.join(', ') : '—'}</Text>
          <Text size="sm" fw={500}>Kolom yang sama ({data.commonColumns?.length ?? 0})</Text>
          {data.commonColumns?.length ? (
            <Group gap={4} data-testid="compare-columns">
              {data.commonColumns.map((c) => <Badge key={c} variant="light" tt="none">{c}</Badge>)}
            </Group>
          ) : (
            <Text size="sm" c="dimmed">Tidak ada kolom yang sama; salah satu tabel mungkin belum ada.</Text>
          )}
        </Stack>
      )}
    </Stack>
  );
}
