import { describe, expect, it } from 'vitest';
import { resolvePages, type PageEntry } from './registry';

const C = () => null;
describe('resolvePages', () => {
  it('a real page replaces the placeholder of its path, whatever the order', () => {
    const ph: PageEntry = { path: '/app/slik/proses', title: 'SLIK', component: C, placeholder: true };
    const real: PageEntry = { path: '/app/slik/proses', title: 'SLIK', component: C };
    for (const order of [[[ph], [real]], [[real], [ph]]]) {
      const got = resolvePages(order);
      expect(got).toHaveLength(1);
      expect(got[0].placeholder).toBeFalsy();
    }
  });
});
