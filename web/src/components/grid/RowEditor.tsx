import { Alert, Button, Group, Modal, ScrollArea, Select, SimpleGrid, TextInput } from '@mantine/core';
import { useState } from 'react';
import { parseAmount } from '../../lib/format';
import { codeChoices } from './codes';
import type { ColumnDescriptor, Row } from './types';

const numeric = (t: string) => t === 'number' || t.startsWith('decimal');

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
    Object.fromEntries(Object.entries(initial ?? {}).filter(([, v]) => v != null).map(([k, v]) => [k, String(v)])));
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  async function submit() {
    const row: Row = {};
    for (const c of columns) {
      const v = values[c.name] ?? '';
      if (v.trim() === '') continue;
      if (numeric(c.type)) {
        const n = parseAmount(v);
        if (n === null) return setError(`Nilai ${c.label} harus berupa angka`);
        row[c.name] = n;
      } else row[c.name] = v;
    }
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
              inputMode={numeric(c.type) ? 'decimal' : undefined}
              onChange={(e) => setValues({ ...values, [c.name]: e.currentTarget.value })} data-field={c.name} />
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
