import { ActionIcon, Button, Group, Stack, Table, Tabs, Text, TextInput, Title } from '@mantine/core';
import { modals } from '@mantine/modals';
import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { Pencil, Plus, Trash2 } from 'lucide-react';
import { useMemo, useState } from 'react';
import { del, getData, post, put } from '../../api/client';
import { promptText } from '../../shell/prompt';
import { ok, QueryState, useIsAdmin } from './common';

interface Param { KEYNAME: string; KEYVALUE: string | null; KETERANGAN: string | null }
// Keys whose value the reports compare with a fixed set; the server refuses any other value.
interface Choices { KEYNAME: string; pilihan: string[]; arti: string }

const choicesQuery = { queryKey: ['param-choices'], queryFn: () => getData<Choices[]>('/api/setting-parameter-pilihan'), staleTime: Infinity };

// The sets for showing values, and a lookup that waits for them: a dialog opened
// before they arrived must still offer the set, not a free text box.
function useChoices() {
  const qc = useQueryClient();
  const q = useQuery(choicesQuery);
  const shown = useMemo(() => new Map((q.data ?? []).map((c) => [c.KEYNAME, c])), [q.data]);
  const lookup = async (key: string): Promise<Choices | undefined> => {
    // Unreadable sets leave the check to the server, which refuses an unknown value.
    const all = await qc.ensureQueryData(choicesQuery).catch(() => []);
    return (all ?? []).find((c) => c.KEYNAME === key.trim());
  };
  return { shown, lookup };
}

// The value of a key: picked from its set where it has one, typed otherwise.
function askValue(key: string, initial: string, choices?: Choices) {
  if (!choices) return promptText({ title: key, label: 'Nilai', initial });
  const known = choices.pilihan.find((v) => v.toLowerCase() === initial.trim().toLowerCase());
  return promptText({
    title: key, label: `Nilai — ${choices.arti}`, initial: known ?? choices.pilihan[0],
    options: choices.pilihan.map((v) => ({ value: v, label: v })),
  });
}

// A stored value outside its key's set acts as a default the clerk did not choose: say so.
function ParamValue({ p, choices }: { p: Param; choices?: Choices }) {
  const v = p.KEYVALUE ?? '';
  if (!choices) return <>{v}</>;
  const known = v.trim() === '' || choices.pilihan.some((c) => c.toLowerCase() === v.trim().toLowerCase());
  return (
    <Stack gap={0}>
      <Text size="sm">{v}</Text>
      {!known && <Text size="xs" c="red">Nilai tidak dikenal; pilihan: {choices.pilihan.join(', ')}</Text>}
      <Text size="xs" c="dimmed">{choices.arti}</Text>
    </Stack>
  );
}

function ParamList({ base }: { base: string }) {
  const admin = useIsAdmin();
  const qc = useQueryClient();
  const [filter, setFilter] = useState('');
  const choices = useChoices();
  const q = useQuery({ queryKey: ['params', base], queryFn: () => getData<Param[]>(`${base}/`) });
  const refresh = (r: { responseMessage: string }) => { ok(r); qc.invalidateQueries({ queryKey: ['params'] }); };
  const upsert = useMutation({ mutationFn: (p: { key: string; value: string; ket: string }) => put<{ responseMessage: string }>(`${base}/${encodeURIComponent(p.key)}`, { keyname: p.key, keyvalue: p.value, keterangan: p.ket }), onSuccess: refresh });
  const create = useMutation({ mutationFn: (p: { key: string; value: string }) => post<{ responseMessage: string }>(`${base}/`, { keyname: p.key, keyvalue: p.value, keterangan: '' }), onSuccess: refresh });
  const remove = useMutation({ mutationFn: (key: string) => del<{ responseMessage: string }>(`${base}/${encodeURIComponent(key)}`), onSuccess: refresh });
  const rows = (q.data ?? []).filter((p) => !filter || `${p.KEYNAME} ${p.KEYVALUE} ${p.KETERANGAN}`.toLowerCase().includes(filter.toLowerCase()));
  return (
    <Stack>
      <Group>
        <TextInput placeholder="Cari parameter" value={filter} onChange={(e) => setFilter(e.currentTarget.value)} aria-label="Cari parameter" w={300} />
        {admin && (
          <Button leftSection={<Plus size={16} />} onClick={async () => {
            const key = await promptText({ title: 'Parameter baru', label: 'Nama (KEYNAME)', required: true });
            if (!key) return;
            const value = await askValue(key.trim(), '', await choices.lookup(key));
            if (value !== null) create.mutate({ key, value });
          }}>Tambah</Button>
        )}
      </Group>
      <QueryState q={q} />
      <Table striped withTableBorder>
        <Table.Thead><Table.Tr><Table.Th>Nama</Table.Th><Table.Th>Nilai</Table.Th><Table.Th>Keterangan</Table.Th>{admin && <Table.Th />}</Table.Tr></Table.Thead>
        <Table.Tbody>
          {rows.map((p) => (
            <Table.Tr key={p.KEYNAME}>
              <Table.Td><Text size="sm" fw={500}>{p.KEYNAME}</Text></Table.Td><Table.Td><ParamValue p={p} choices={choices.shown.get(p.KEYNAME.trim())} /></Table.Td><Table.Td><Text size="xs">{p.KETERANGAN}</Text></Table.Td>
              {admin && (
                <Table.Td>
                  <Group gap={4} wrap="nowrap">
                    <ActionIcon variant="subtle" aria-label={`Ubah ${p.KEYNAME}`} onClick={async () => {
                      const value = await askValue(p.KEYNAME, p.KEYVALUE ?? '', await choices.lookup(p.KEYNAME));
                      if (value !== null) upsert.mutate({ key: p.KEYNAME, value, ket: p.KETERANGAN ?? '' });
                    }}><Pencil size={14} /></ActionIcon>
                    <ActionIcon variant="subtle" color="red" aria-label={`Hapus ${p.KEYNAME}`} onClick={() => modals.openConfirmModal({
                      title: 'Hapus parameter', children: <Text size="sm">Hapus parameter {p.KEYNAME}?</Text>,
                      labels: { confirm: 'Hapus', cancel: 'Batal' }, confirmProps: { color: 'red' }, onConfirm: () => remove.mutate(p.KEYNAME) })}>
                      <Trash2 size={14} />
                    </ActionIcon>
                  </Group>
                </Table.Td>
              )}
            </Table.Tr>
          ))}
        </Table.Tbody>
      </Table>
    </Stack>
  );
}

export default function Parameters() {
  return (
    <Stack>
      <Title order={2}>Parameter Sistem</Title>
      <Tabs defaultValue="umum" keepMounted={false}>
        <Tabs.List><Tabs.Tab value="umum">Umum</Tabs.Tab><Tabs.Tab value="slik">SLIK</Tabs.Tab></Tabs.List>
        <Tabs.Panel value="umum" pt="md"><ParamList base="/api/setting-parameter" /></Tabs.Panel>
        <Tabs.Panel value="slik" pt="md"><ParamList base="/api/setting-parameter-slik" /></Tabs.Panel>
      </Tabs>
    </Stack>
  );
}
