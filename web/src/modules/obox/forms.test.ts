import { describe, expect, it } from 'vitest';
import type { FormEntry } from './api';
import { formsOf, labelIn, UPDATE_DATA_CODE } from './forms';

const entry = (code: string, layout: string, label: string): FormEntry =>
  ({ code, layout, label, table: layout ? `obx_${code}` : '', admin_only: false, reads: [] });

describe('OBOX forms from the server registry', () => {
  const registry = [entry('op003', 'OP003-A', 'Stok Blanko'), entry(UPDATE_DATA_CODE, '', 'Update Data'),
    entry('cr006', 'CR006-A', 'Penyaluran Kredit Baru')];

  it('lists the forms in the registry order, the update-data job left out', () => {
    expect(formsOf(registry)).toEqual([
      { code: 'op003', layout: 'OP003-A', label: 'OP003-A Stok Blanko' },
      { code: 'cr006', layout: 'CR006-A', label: 'CR006-A Penyaluran Kredit Baru' },
    ]);
  });

  it('names a form by its layout and name, the update-data job and an unknown code as they are', () => {
    const labelOf = labelIn(formsOf(registry));
    expect(labelOf('cr006')).toBe('CR006-A Penyaluran Kredit Baru');
    expect(labelOf(UPDATE_DATA_CODE)).toBe('Update Data');
    expect(labelOf('xx001')).toBe('xx001');
  });
});
