import { describe, expect, it } from 'vitest';
import { JOB_FORMS, UPDATE_DATA_CODE } from '../modules/lapbul/forms';
import { runOrder, selectAll } from './runSelection';

const lapbul = { forms: JOB_FORMS, updateCode: UPDATE_DATA_CODE, updateWithForms: true };

describe('run selection', () => {
  it('"Pilih semua" on the monthly report selects Update Data and runs it after every form', () => {
    const all = selectAll(lapbul);
    expect(all).toContain(UPDATE_DATA_CODE);
    const order = runOrder(lapbul, all);
    expect(order).toHaveLength(JOB_FORMS.length + 1);
    expect(order[order.length - 1]).toBe(UPDATE_DATA_CODE);
    expect(order.slice(0, -1)).toEqual(JOB_FORMS.map((f) => f.code));
  });

  it('runs Update Data last whatever order the clerk ticked it in', () => {
    expect(runOrder(lapbul, [UPDATE_DATA_CODE, '06', '01'])).toEqual(['01', '06', UPDATE_DATA_CODE]);
  });

  it('a module without the phase among its forms leaves it out', () => {
    const obox = { forms: [{ code: 'cr006' }, { code: 'lq005' }], updateCode: 'updatedata', updateWithForms: false };
    expect(selectAll(obox)).toEqual(['cr006', 'lq005']);
    expect(runOrder(obox, ['updatedata', 'lq005'])).toEqual(['lq005']);
  });
});
