import { ActionIcon, Alert, Box, Button, Group, Select, Text, TextInput, Tooltip } from '@mantine/core';
import { modals } from '@mantine/modals';
import { notifications } from '@mantine/notifications';
import { useQueries, useQueryClient } from '@tanstack/react-query';
import { createColumnHelper, getCoreRowModel, useReactTable } from '@tanstack/react-table';
import { useVirtualizer } from '@tanstack/react-virtual';
import { ArrowDown, ArrowUp, Plus, Trash2 } from 'lucide-react';
import { type KeyboardEvent as ReactKeyboardEvent, type RefObject, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { amountFilter, amountForEdit, columnKind, formatCell, readAmount } from '../../lib/format';
import { FilterCell } from './FilterCell';
import { pagesFor } from './pages';
import type { ColumnDescriptor, GridSort, GridSource, Row } from './types';
import { rowName } from './rowName';
import { RowEditor } from './RowEditor';
import { codeChoices, showCode } from './codes';

const ROW_H = 32;
// Height of the sticky column titles and filter boxes above the rows.
const HEAD_H = 60;

interface Props {
  source: GridSource;
  columns: ColumnDescriptor[];
  editable: boolean;
  // A fixed height; without it the grid fills the window below its top.
  height?: number;
  // Columns the user may not edit (keys, joined names).
  readOnly?: string[];
  // Columns the table does not hold (joined names): no sort on them.
  unsortable?: string[];
  onLoaded?: (info: { total: number; pages: number[] }) => void;
  // False where the table takes no further row (a single-record form that has its row).
  canAdd?: boolean;
}

const helper = createColumnHelper<Row>();

// A header's tooltip: the label, the table's own name of the column, its format.
function headerTitle(c: ColumnDescriptor | undefined, sortable: boolean) {
  if (!c) return undefined;
  const parts = [c.label === c.name ? c.name : `${c.label} (${c.name})`];
  if (c.hint) parts.push(c.hint);
  if (c.options) parts.push('Pilihan dari daftar kode');
  if (sortable) parts.push('Klik untuk mengurutkan');
  return parts.join(' · ');
}

// Below the grid: the page's bottom padding (AppShell's "md").
const PAGE_PAD = 16;
const MIN_H = 220;

// The grid's height: `fixed`, or the window's height below the grid's top less
// the hints under it, so the page itself never scrolls and the grid keeps the
// only scroll bar. Measured again when the window or the hints change size.
function useFillHeight(box: RefObject<HTMLDivElement>, tail: RefObject<HTMLDivElement>, fixed?: number): number {
  const [h, setH] = useState(fixed ?? 400);
  useLayoutEffect(() => {
    if (fixed !== undefined) return;
    const measure = () => {
      const el = box.current;
      if (!el) return;
      const top = el.getBoundingClientRect().top + window.scrollY;
      const below = tail.current?.offsetHeight ?? 0;
      setH(Math.max(MIN_H, Math.floor(window.innerHeight - top - below - PAGE_PAD)));
    };
    measure();
    window.addEventListener('resize', measure);
    const ro = new ResizeObserver(measure);
    if (tail.current) ro.observe(tail.current);
    // What stands above the grid (an alert, a tab list) moves its top; the
    // measure is idempotent, so the grid's own change settles at once.
    ro.observe(document.body);
    return () => {
      window.removeEventListener('resize', measure);
      ro.disconnect();
    };
  }, [box, tail, fixed]);
  return fixed ?? h;
}

function isNumeric(type: string) {
  return columnKind(type) === 'amount';
}

// The cell's value as the editor offers it: an amount as the grid shows it, so
// that it is typed back in the same form.
function editText(v: unknown, type: string) {
  if (v == null) return '';
  return isNumeric(type) ? amountForEdit(v) : String(v);
}

// The cell that holds the keyboard: a row (-1 for the column titles) and a column.
interface Cell {
  row: number;
  col: number;
}
const cellId = (c: Cell) => `${c.row}:${c.col}`;

// A server-paged grid: only the pages under the visible rows are read, so a form
// of a million rows scrolls without loading more than the screen plus one page.
export function DataGrid({ source, columns, editable, height: fixedHeight, readOnly = ['id', 'nama_nasabah'],
  unsortable = ['nama_nasabah'], onLoaded, canAdd = true }: Props) {
  const [filters, setFilters] = useState<Record<string, string>>({});
  const [sort, setSort] = useState<GridSort | null>(null);
  // `error`: why the typed value was refused; the field stays open with it.
  const [editing, setEditing] = useState<{ index: number; col: string; value: string; error?: string } | null>(null);
  const [adding, setAdding] = useState(false);
  // One cell at a time takes the Tab key's stop; arrows move it.
  const [active, setActive] = useState<Cell>({ row: -1, col: 0 });
  const moved = useRef(false);
  const qc = useQueryClient();
  const scrollRef = useRef<HTMLDivElement>(null);
  const headRef = useRef<HTMLDivElement>(null);
  const tailRef = useRef<HTMLDivElement>(null);
  const height = useFillHeight(scrollRef, tailRef, fixedHeight);
  // An amount column's filter goes with its amounts read as typed in the grid's format.
  const amountNames = columns.filter((c) => isNumeric(c.type)).map((c) => c.name).join(',');
  const activeFilters = useMemo(() => {
    const amounts = new Set(amountNames.split(','));
    return Object.fromEntries(Object.entries(filters).filter(([, v]) => v.trim())
      .map(([k, v]) => [k, amounts.has(k) ? amountFilter(v) : v]));
  }, [filters, amountNames]);
  const baseKey = useMemo(() => [...source.key, 'grid', activeFilters, sort], [source.key, activeFilters, sort]);
  // The row count belongs to one table, filter and sort: a page answered from the
  // cache (a form opened again, a filter cleared) gives it as well as a new read.
  const keyText = JSON.stringify(baseKey);
  const [known, setKnown] = useState<{ key: string; total: number } | null>(null);
  const cachedFirst = qc.getQueryData<{ total: number }>([...baseKey, 1]);
  const total = known?.key === keyText ? known.total : (cachedFirst?.total ?? null);

  const table = useReactTable({
    data: [],
    columns: columns.map((c) => helper.accessor((r) => r[c.name], { id: c.name, header: c.label, size: isNumeric(c.type) ? 160 : 140 })),
    getCoreRowModel: getCoreRowModel(),
  });
  const width = columns.length * 150 + (editable ? 44 : 0);

  const virtualizer = useVirtualizer({
    count: total ?? 0,
    getScrollElement: () => scrollRef.current,
    estimateSize: () => ROW_H,
    overscan: 4,
    // A row brought into view stays clear of the sticky titles.
    scrollPaddingStart: headRef.current?.offsetHeight ?? HEAD_H,
  });
  const items = virtualizer.getVirtualItems();
  // Only the rows on screen (not the overscan) ask for pages: a window
  // straddling two pages reads at most the rows on screen plus one page.
  // A page is as many rows as the viewport shows, partly cut rows included, so
  // the rows on screen never span more than two pages.
  // A grid that fills the window pages by the window's height, so a change of
  // what stands above it does not read every page again.
  const PAGE_SIZE = Math.max(10, Math.ceil(((fixedHeight ?? window.innerHeight) - 2 - HEAD_H) / ROW_H));
  // Row coordinates start under the sticky head, which covers the top of the viewport.
  const el = scrollRef.current;
  const top = el?.scrollTop ?? 0;
  const bottom = top + (el?.clientHeight ?? height) - (headRef.current?.offsetHeight ?? HEAD_H);
  const onScreen = items.filter((vi) => vi.end > top && vi.start < bottom);
  // An empty table keeps its first page observed, so a row added to it is read
  // back at once instead of the grid staying at "0 baris".
  const wanted = total === null || total === 0
    ? [1]
    : pagesFor(onScreen[0]?.index ?? 0, onScreen[onScreen.length - 1]?.index ?? -1, PAGE_SIZE, total);
  const pages = useQueries({
    queries: wanted.map((page) => ({
      queryKey: [...baseKey, page],
      queryFn: async () => {
        const r = await source.fetchPage(page, PAGE_SIZE, activeFilters, sort);
        onLoaded?.({ total: r.total, pages: wanted });
        return r;
      },
      staleTime: 60_000,
      gcTime: 20_000,
    })),
  });
  const rowAt = (index: number): Row | undefined => {
    const page = Math.floor(index / PAGE_SIZE) + 1;
    const i = wanted.indexOf(page);
    return i >= 0 ? pages[i]?.data?.rows[index % PAGE_SIZE] : undefined;
  };
  const error = pages.find((p) => p.isError)?.error as Error | undefined;
  const loadedTotal = pages.find((p) => p.data)?.data?.total;
  useEffect(() => {
    if (loadedTotal !== undefined && (known?.key !== keyText || known.total !== loadedTotal)) setKnown({ key: keyText, total: loadedTotal });
  }, [loadedTotal, keyText, known]);

  const setFilter = useCallback((name: string, v: string) => {
    setFilters((f) => ({ ...f, [name]: v }));
    scrollRef.current?.scrollTo({ top: 0 });
  }, []);
  const canSort = (name: string) => !!source.sortable && !unsortable.includes(name);
  // A header click sorts ascending, then descending, then back to the table's order.
  const toggleSort = (name: string) => {
    if (!canSort(name)) return;
    setSort((s) => (s?.column !== name ? { column: name, desc: false } : !s.desc ? { column: name, desc: true } : null));
    scrollRef.current?.scrollTo({ top: 0 });
  };

  const refresh = () => qc.invalidateQueries({ queryKey: [...source.key, 'grid'] });

  const canEditCell = (index: number, name: string) =>
    editable && !!source.save && !readOnly.includes(name) && !!rowAt(index);
  const startEdit = (index: number, name: string) => {
    const row = rowAt(index);
    if (!row || !canEditCell(index, name)) return;
    const col = columns.find((c) => c.name === name);
    setEditing({ index, col: name, value: editText(row[name], col?.type ?? '') });
  };
  // Brings a cell into view and gives it the focus once it is drawn.
  const moveTo = (c: Cell) => {
    moved.current = true;
    setActive(c);
    if (c.row >= 0) virtualizer.scrollToIndex(c.row, { align: 'auto' });
  };
  useEffect(() => {
    if (!moved.current || editing) return;
    const el = scrollRef.current?.querySelector<HTMLElement>(`[data-cell="${cellId(active)}"]`);
    if (el) {
      el.focus({ preventScroll: active.row < 0 });
      moved.current = false;
    }
  });
  // The grid without a mouse: arrows, Home/End and Page keys move between the
  // titles and the cells; Enter sorts by a title or edits a cell, Esc leaves the
  // editor (its own keys), and the edited cell takes the focus back.
  const onGridKey = (e: ReactKeyboardEvent) => {
    const target = e.target as HTMLElement;
    if (!target.dataset.cell || editing) return;
    const last = (total ?? 0) - 1;
    const page = Math.max(1, Math.floor(((scrollRef.current?.clientHeight ?? height) - HEAD_H) / ROW_H) - 1);
    const { row, col } = active;
    let next: Cell | null = null;
    switch (e.key) {
      case 'ArrowDown': next = { row: Math.min(row + 1, last), col }; break;
      case 'ArrowUp': next = { row: Math.max(row - 1, -1), col }; break;
      case 'ArrowRight': next = { row, col: Math.min(col + 1, columns.length - 1) }; break;
      case 'ArrowLeft': next = { row, col: Math.max(col - 1, 0) }; break;
      case 'Home': next = e.ctrlKey ? { row: row < 0 ? -1 : 0, col: 0 } : { row, col: 0 }; break;
      case 'End': next = e.ctrlKey ? { row: row < 0 ? -1 : last, col: columns.length - 1 } : { row, col: columns.length - 1 }; break;
      case 'PageDown': next = { row: Math.min(row + page, last), col }; break;
      case 'PageUp': next = { row: Math.max(row - page, row < 0 ? -1 : 0), col }; break;
      case 'Enter':
      case 'F2':
        e.preventDefault();
        if (row < 0) toggleSort(columns[col]?.name ?? '');
        else startEdit(row, columns[col]?.name ?? '');
        return;
      default:
        return;
    }
    e.preventDefault();
    if (next.row < -1) next.row = -1;
    moveTo(next);
  };
  // Leaving the editor gives the focus back to its cell.
  const endEdit = () => {
    moved.current = true;
    setEditing(null);
  };

  // `picked` is a code chosen from a picker, which ends the edit at once.
  async function commitEdit(picked?: string) {
    if (!editing || !source.save) return;
    const row = rowAt(editing.index);
    const text = picked ?? editing.value;
    const col = columns.find((c) => c.name === editing.col)!;
    let value: unknown = text;
    if (isNumeric(col.type) && text.trim() !== '') {
      const amount = readAmount(text, col.label);
      if (!amount.ok) return setEditing({ ...editing, error: amount.message });
      value = amount.value;
    }
    endEdit();
    if (!row) return;
    try {
      const msg = await source.save({ id: row.id, [col.name]: value }, row);
      notifications.show({ color: 'green', message: msg });
      refresh();
    } catch (e) {
      notifications.show({ color: 'red', title: 'Gagal menyimpan', message: (e as Error).message });
    }
  }

  const confirmDelete = (row: Row) =>
    modals.openConfirmModal({
      title: 'Hapus baris',
      children: <Text size="sm">Hapus baris {source.describe?.(row) ?? rowName(row, columns)}? Baris yang dihapus tidak dapat dikembalikan.</Text>,
      labels: { confirm: 'Hapus', cancel: 'Batal' },
      confirmProps: { color: 'red' },
      onConfirm: async () => {
        try {
          notifications.show({ color: 'green', message: await source.remove!(row.id, row) });
          refresh();
        } catch (e) {
          notifications.show({ color: 'red', title: 'Gagal menghapus', message: (e as Error).message });
        }
      },
    });

  const headers = table.getHeaderGroups()[0]?.headers ?? [];
  const template = `${editable && source.remove ? '44px ' : ''}repeat(${columns.length}, minmax(150px, 1fr))`;

  return (
    <Box>
      <Group justify="space-between" mb="xs">
        <Text size="sm" c="dimmed" data-testid="grid-total">
          {total === null ? 'Memuat…' : `${total.toLocaleString('id-ID')} baris`}
        </Text>
        {editable && source.save && canAdd && (
          <Button size="xs" leftSection={<Plus size={14} />} onClick={() => setAdding(true)} data-testid="grid-add">Tambah baris</Button>
        )}
      </Group>
      {error && <Alert color="red" mb="xs">{error.message}</Alert>}
      <Box ref={scrollRef} style={{ height, overflow: 'auto', border: '1px solid var(--mantine-color-gray-3)' }}
        data-testid="grid" role="grid" aria-rowcount={total ?? -1} aria-colcount={columns.length} onKeyDown={onGridKey}>
        <Box ref={headRef} style={{ minWidth: width, position: 'sticky', top: 0, zIndex: 2, background: 'var(--mantine-color-gray-0)' }}>
          <Box style={{ display: 'grid', gridTemplateColumns: template }}>
            {editable && source.remove && <div />}
            {headers.map((h, ci) => (
              <Box key={h.id} px={6} py={4} role="columnheader" data-sort-col={h.id} data-cell={cellId({ row: -1, col: ci })}
                tabIndex={active.row === -1 && active.col === ci ? 0 : -1} onFocus={() => setActive({ row: -1, col: ci })}
                aria-sort={sort?.column === h.id ? (sort.desc ? 'descending' : 'ascending') : 'none'}
                title={headerTitle(columns.find((c) => c.name === h.id), canSort(h.id))} onClick={() => toggleSort(h.id)}
                style={{ borderBottom: '1px solid var(--mantine-color-gray-3)', cursor: canSort(h.id) ? 'pointer' : undefined,
                  userSelect: 'none' }}>
                <Group gap={2} wrap="nowrap">
                  <Text size="xs" fw={700} truncate>{String(h.column.columnDef.header)}</Text>
                  {sort?.column === h.id && (sort.desc ? <ArrowDown size={12} /> : <ArrowUp size={12} />)}
                </Group>
              </Box>
            ))}
          </Box>
          <Box style={{ display: 'grid', gridTemplateColumns: template }}>
            {editable && source.remove && <div />}
            {columns.map((c) => (
              <Box key={c.name} px={4} pb={4}>
                <FilterCell col={c} value={filters[c.name] ?? ''} onChange={(v) => setFilter(c.name, v)} source={source} />
              </Box>
            ))}
          </Box>
        </Box>
        <Box style={{ height: virtualizer.getTotalSize(), position: 'relative', minWidth: width }}>
          {items.map((vi) => {
            const row = rowAt(vi.index);
            return (
              <Box key={vi.key} role="row" aria-rowindex={vi.index + 1} data-row-id={row ? String(row.id) : undefined}
                style={{ position: 'absolute', top: vi.start, height: ROW_H, left: 0, right: 0, display: 'grid',
                  gridTemplateColumns: template, borderBottom: '1px solid var(--mantine-color-gray-2)',
                  background: vi.index % 2 ? 'var(--mantine-color-gray-0)' : undefined }}>
                {editable && source.remove && (
                  <ActionIcon size="sm" variant="subtle" color="red" m={4} disabled={!row} onClick={() => row && confirmDelete(row)}
                    aria-label="Hapus baris"><Trash2 size={14} /></ActionIcon>
                )}
                {columns.map((c, ci) => {
                  const isEditing = editing?.index === vi.index && editing.col === c.name;
                  const canEdit = canEditCell(vi.index, c.name);
                  const here = active.row === vi.index && active.col === ci;
                  return (
                    <Box key={c.name} px={6} role="gridcell" data-col={c.name} data-cell={cellId({ row: vi.index, col: ci })}
                      tabIndex={here ? 0 : -1} aria-readonly={!canEdit || undefined}
                      onFocus={(e) => { if (e.target === e.currentTarget) setActive({ row: vi.index, col: ci }); }}
                      style={{ lineHeight: `${ROW_H}px`, overflow: 'hidden', whiteSpace: 'nowrap', textOverflow: 'ellipsis',
                        textAlign: isNumeric(c.type) ? 'right' : 'left', fontSize: 13, cursor: canEdit ? 'cell' : undefined,
                        outlineOffset: -2 }}
                      onDoubleClick={() => startEdit(vi.index, c.name)}>
                      {isEditing && c.options ? (
                        <Select size="xs" autoFocus defaultDropdownOpened data={codeChoices(c, editing.value)} value={editing.value}
                          aria-label={`Ubah ${c.label}`} searchable comboboxProps={{ withinPortal: true }}
                          onChange={(v) => commitEdit(v ?? '')}
                          onKeyDown={(e) => { if (e.key === 'Escape') endEdit(); }}
                          onDropdownClose={() => setEditing(null)} />
                      ) : isEditing ? (
                        // A refused value stays in the field, the expected form beside it.
                        <Tooltip label={editing.error} opened={!!editing.error} color="red" multiline w={340}
                          position="bottom-start" withinPortal>
                          <TextInput size="xs" autoFocus value={editing.value} aria-label={`Ubah ${c.label}`}
                            error={!!editing.error} data-testid={editing.error ? 'cell-refused' : undefined}
                            inputMode={isNumeric(c.type) ? 'decimal' : undefined}
                            onChange={(e) => setEditing({ ...editing, value: e.currentTarget.value, error: undefined })}
                            onKeyDown={(e) => {
                              e.stopPropagation();
                              if (e.key === 'Enter') commitEdit();
                              if (e.key === 'Escape') endEdit();
                            }}
                            onBlur={() => setEditing(null)} />
                        </Tooltip>
                      ) : row ? showCode(formatCell(row[c.name], c.type), c) : <Text span c="dimmed" size="xs">…</Text>}
                    </Box>
                  );
                })}
              </Box>
            );
          })}
        </Box>
      </Box>
      <Box ref={tailRef} pt={4}>
        <Text size="xs" c="dimmed" data-testid="filter-hint">
          Filter: teks = memuat teks itu; =nilai = sama persis; &gt;100, &lt;100, &gt;=, &lt;= = perbandingan; a,b = salah satu; (Blanks) = kosong.
          {source.sortable ? ' Klik judul kolom untuk mengurutkan.' : ''}
        </Text>
        {editable && <Text size="xs" c="dimmed" data-testid="edit-hint">Klik dua kali pada sel, atau pilih dengan tombol panah lalu tekan Enter, untuk mengubah; Enter menyimpan, Esc membatalkan.</Text>}
      </Box>
      {adding && source.save && (
        <RowEditor columns={columns.filter((c) => !readOnly.includes(c.name))} initial={source.newRow?.()} onClose={() => setAdding(false)}
          onSave={async (row) => {
            const msg = await source.save!(row);
            notifications.show({ color: 'green', message: msg });
            refresh();
          }} />
      )}
    </Box>
  );
}
