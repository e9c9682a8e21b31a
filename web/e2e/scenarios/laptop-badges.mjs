import { expect, go, login, noProblems, runLapbulForm01, shot } from '../lib.mjs';

export const title = 'At 1366×768: no state badge covers a form name, no state or report name is cut';

// The rectangles of each form's name and of the badges of its state (and of
// their time and user), in the LAPBUL checklist: any two that meet are reported.
function overlaps(page) {
  return page.evaluate(() => {
    const meet = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
    const out = { forms: 0, badges: 0, overlaps: [] };
    // The text as drawn, line by line: a name that overflows its box still counts where it shows.
    const labels = [...document.querySelectorAll('[data-form] label')].flatMap((l) => {
      const range = document.createRange();
      range.selectNodeContents(l);
      const form = l.closest('[data-form]').getAttribute('data-form');
      return [...range.getClientRects()].map((r) => ({ form, r, text: l.textContent }));
    });
    const badges = [...document.querySelectorAll('[data-form] .mantine-Badge-root, [data-form] [data-testid=run-when]')]
      .map((b) => ({ form: b.closest('[data-form]').getAttribute('data-form'), r: b.getBoundingClientRect(), text: b.textContent }));
    out.forms = new Set(labels.map((l) => l.form)).size;
    out.badges = badges.length;
    for (const b of badges)
      for (const l of labels)
        if (meet(b.r, l.r)) out.overlaps.push(`${b.text} (${b.form}) over ${l.text} (${l.form})`);
    return out;
  });
}

// Elements whose text is cut (wider than they show).
function cut(page, selector) {
  return page.evaluate((sel) => [...document.querySelectorAll(sel)]
    .filter((el) => el.scrollWidth > el.clientWidth + 1)
    .map((el) => el.textContent || el.value), selector);
}

export default async function (page) {
  await page.setViewportSize({ width: 1366, height: 768 });
  await login(page, 'admin', 'admin');
  // Form 01 done: a "selesai" badge with its time and user beside the not-computed forms' badges.
  await runLapbulForm01(page);
  await page.locator('[data-form="01"] [data-run="01"] [data-kind]').waitFor();
  const at = await overlaps(page);
  expect(at.forms >= 20 && at.badges >= 3, `checklist read ${at.forms} forms and ${at.badges} badges`);
  expect(at.overlaps.length === 0, `badges cover form names: ${at.overlaps.join('; ')}`);
  const cutBadges = await cut(page, '[data-form] .mantine-Badge-label');
  expect(cutBadges.length === 0, `badges cut: ${cutBadges.join(', ')}`);
  await shot(page, 'laptop-checklist.png');

  // The incomplete report's badge in the report list reads whole.
  const incomplete = page.locator('[data-testid=report-list] [data-prefix="202412_0"] [data-testid=report-incomplete]');
  await incomplete.waitFor();
  const cutList = await cut(page, '[data-testid=report-incomplete] .mantine-Badge-label');
  expect(cutList.length === 0, `the report list cuts ${cutList.join(', ')}`);

  // The SCV report picker shows the picked report's whole name, its year included.
  await go(page, '/app/scv/report');
  await page.getByTestId('report-picker').click();
  await page.getByRole('option', { name: /^SCV Januari 2024/ }).click();
  const picked = page.getByTestId('report-picker');
  const value = await picked.inputValue();
  expect(/2024/.test(value), `the SCV picker holds ${value}`);
  const wide = await picked.evaluate((el) => ({ scroll: el.scrollWidth, client: el.clientWidth }));
  expect(wide.scroll <= wide.client + 1, `the SCV picker cuts "${value}" (${wide.scroll} > ${wide.client})`);
  await shot(page, 'laptop-scv-picker.png');
  await noProblems(page, 'laptop badges');
}
