import { ActionIcon, Checkbox, Group, Loader, Popover, ScrollArea, Stack, Text, TextInput } from '@mantine/core';
import { useQuery } from '@tanstack/react-query';
import { ListFilter } from 'lucide-react';
import { useEffect, useState } from 'react';
import { filterOf, itemKey, mergeBlanks, pickedOf } from './pickList';
import type { ColumnDescriptor, GridSource } from './types';

// A column's filter box (the grid routes' filter expressions) and its pick list of
// distinct values with counts.
export function FilterCell({ col, value, onChange, source }: {
  col: ColumnDescriptor;
  value: string;
  onChange: (v: string) => void;
  source: GridSource;
}) {
  const [text, setText] = useState(value);
  const [opened, setOpened] = useState(false);
  useEffect(() => setText(value), [value]);
  useEffect(() => {
    const t = setTimeout(() => text !== value && onChange(text), 500);
    return () => clearTimeout(t);
  }, [text, value, onChange]);
  const distinct = useQuery({
    queryKey: [...source.key, 'distinct', col.name],
    queryFn: () => source.distinct!(col.name),
    enabled: opened && !!source.distinct,
    staleTime: 30_000,
  });
  const picked = pickedOf(value);
  const toggle = (v: string) => {
    const next = new Set(picked);
    const k = itemKey(v);
    if (next.has(k)) next.delete(k);
    else next.add(k);
    onChange(filterOf([...next]));
  };
  // Null and the empty text come as two "(Blanks)" entries; one box picks both.
  const items = mergeBlanks(distinct.data ?? []);
  return (
    <Group gap={2} wrap="nowrap">
      <TextInput size="xs" value={text} onChange={(e) => setText(e.currentTarget.value)}
        onKeyDown={(e) => e.key === 'Enter' && onChange(text)} placeholder="Filter" aria-label={`Filter ${col.label}`}
        style={{ flex: 1, minWidth: 0 }} data-filter={col.name} />
      {source.distinct && (
        <Popover opened={opened} onChange={setOpened} width={260} position="bottom-start" withinPortal>
          <Popover.Target>
            <ActionIcon size="sm" variant="subtle" onClick={() => setOpened((o) => !o)} aria-label={`Pilihan nilai ${col.label}`}>
              <ListFilter size={14} />
            </ActionIcon>
          </Popover.Target>
          <Popover.Dropdown>
            {distinct.isLoading && <Loader size="xs" />}
            {distinct.isError && <Text c="red" size="xs">{(distinct.error as Error).message}</Text>}
            <ScrollArea.Autosize mah={260}>
              <Stack gap={4}>
                {items.map((d, i) => (
                  <Checkbox key={`${d.value}-${i}`} size="xs" checked={picked.has(itemKey(d.value))}
                    onChange={() => toggle(d.value)} label={`${d.label} (${d.count.toLocaleString('id-ID')})`} />
                ))}
                {distinct.data && distinct.data.length === 0 && <Text size="xs" c="dimmed">Tidak ada nilai</Text>}
              </Stack>
            </ScrollArea.Autosize>
          </Popover.Dropdown>
        </Popover>
      )}
    </Group>
  );
}
