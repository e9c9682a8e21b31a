import { Alert, Button, Group, Modal, ScrollArea, Select, SimpleGrid, TextInput } from '@mantine/core';
import { useState } from 'react';
import { amountForEdit, columnKind, readAmount } from '../../lib/format';
import { codeChoices } from './codes';
import type { ColumnDescriptor, Row } from './types';

// The grid's amount columns, read as the grid shows them.
const numeric = (t: string) => columnKind(t) === 'amount';

// A new row: one labelled input per editable column (a picker for a coded one, the
// format under it); numbers are checked before sending. `initial` fills the
// values a new row takes from its form.
export function RowEditor({ columns, initial, onSave, onClose }: {
  columns: ColumnDescriptor[];
  initial?: Row;
  onSave: (row: Row) => Promise<void>;
  onClose: () => void;
}) {
  const [values, setValues] = useState<Record<string, string>>(() =>
    Object.fromEntries(Object.entries(initial ?? {}).filter(([, v]) => v != null).map(([k, v]) => {
      const c = columns.find((x) => x.name === k);
      return [k, c && numeric(c.type) ? amountForEdit(v) : String(v)];
    })));
  const [error, setError] = useState<string | null>(null);
  // Refused amounts, by column, shown on their fields.
  const [refused, setRefused] = useState<Record<string, string>>({});
  const [busy, setBusy] = useState(false);
  async function submit() {
    const row: Row = {};
    const bad: Record<string, string> = {};
    for (const c of columns) {
      const v = values[c.name] ?? '';
      if (v.trim() === '') continue;
      if (numeric(c.type)) {
        const amount = readAmount(v, c.label);
        if (amount.ok) row[c.name] = amount.value;
        else bad[c.name] = amount.message;
      } else row[c.name] = v;
    }
    setRefused(bad);
    if (Object.keys(bad).length > 0) return setError(null);
    if (Object.keys(row).length === 0) return setError('Isi minimal satu kolom');
    setBusy(true);
    try {
      await onSave(row);
      onClose();
    } catch (e) {
      setError((e as Error).message);
    } finally {
      setBusy(false);
    }
  }
  return (
    <Modal opened onClose={onClose} title="Tambah baris" size="xl">
      <ScrollArea.Autosize mah="60vh">
        <SimpleGrid cols={{ base: 1, sm: 2, md: 3 }}>
          {columns.map((c) => c.options ? (
            <Select key={c.name} label={c.label} description={c.hint} data={codeChoices(c, values[c.name] ?? '')}
              value={values[c.name] || null} onChange={(v) => setValues({ ...values, [c.name]: v ?? '' })} searchable clearable
              data-field={c.name} comboboxProps={{ withinPortal: true }} />
          ) : (
            <TextInput key={c.name} label={c.label} description={c.hint} value={values[c.name] ?? ''}
              inputMode={numeric(c.type) ? 'decimal' : undefined} error={refused[c.name]}
              onChange={(e) => {
                setValues({ ...values, [c.name]: e.currentTarget.value });
                setRefused(({ [c.name]: _, ...rest }) => rest);
              }} data-field={c.name} />
          ))}
        </SimpleGrid>
      </ScrollArea.Autosize>
      {error && <Alert color="red" mt="sm">{error}</Alert>}
      <Group justify="flex-end" mt="md">
        <Button variant="default" onClick={onClose}>Batal</Button>
        <Button onClick={submit} loading={busy} data-testid="row-save">Simpan</Button>
      </Group>
    </Modal>
  );
}
