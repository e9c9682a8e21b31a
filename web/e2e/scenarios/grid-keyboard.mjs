import { expect, go, gridTotal, login, noProblems, runLapbulForm01 } from '../lib.mjs';

export const title = 'the grid without a mouse: titles and cells take focus, arrows move, Enter edits or sorts, Esc cancels';

const focused = (page) => page.evaluate(() => document.activeElement?.getAttribute('data-cell') ?? document.activeElement?.tagName);

// The focus reaches the cell `id` ("row:column", row -1 the titles) within a moment.
async function focusOn(page, id, what) {
  const ok = await page.waitForFunction((want) => document.activeElement?.getAttribute('data-cell') === want, id, { timeout: 5000 })
    .then(() => true, () => false);
  expect(ok, `${what}: the focus is on ${await focused(page)}, not ${id}`);
}

export default async function (page) {
  await login(page, 'admin', 'admin');
  await runLapbulForm01(page);
  await go(page, '/app/lapbul-bpr/report');
  await gridTotal(page);
  const grid = page.getByTestId('grid');

  // The first column title is the grid's stop of the Tab key; Enter sorts by it.
  const first = grid.locator('[role=columnheader][data-cell="-1:0"]');
  expect(await first.getAttribute('tabindex') === '0', 'the first title is not reached by Tab');
  await first.focus();
  await focusOn(page, '-1:0', 'the first title');
  const col0 = await first.getAttribute('data-sort-col');
  await page.keyboard.press('Enter');
  await grid.locator(`[data-sort-col="${col0}"][aria-sort="ascending"]`).waitFor();
  await page.keyboard.press('Enter');
  await page.keyboard.press('Enter');
  await grid.locator(`[data-sort-col="${col0}"][aria-sort="none"]`).waitFor();

  // Down to the first row, right to the next column, down once more.
  await page.keyboard.press('ArrowDown');
  await focusOn(page, '0:0', 'ArrowDown from the title');
  await page.keyboard.press('ArrowRight');
  await focusOn(page, '0:1', 'ArrowRight');
  await page.keyboard.press('ArrowDown');
  await focusOn(page, '1:1', 'ArrowDown');
  await page.keyboard.press('ArrowUp');
  await focusOn(page, '0:1', 'ArrowUp');
  await page.keyboard.press('ArrowUp');
  await focusOn(page, '-1:1', 'ArrowUp from the first row');

  // An editable cell: Enter opens its editor, Esc leaves it unchanged and the cell keeps the focus.
  const editable = await grid.locator('[role=row][data-row-id]').first().locator('[role=gridcell]:not([aria-readonly])').first()
    .getAttribute('data-cell');
  expect(editable, 'no editable cell in the first row');
  const target = grid.locator(`[data-cell="${editable}"]`);
  const before = await target.innerText();
  await target.focus();
  await focusOn(page, editable, 'the editable cell');
  await page.keyboard.press('Enter');
  const editor = target.locator('input');
  await editor.waitFor();
  expect(await editor.evaluate((el) => el === document.activeElement), 'the editor did not take the focus');
  await page.keyboard.type('999');
  await page.keyboard.press('Escape');
  await editor.waitFor({ state: 'detached' });
  await focusOn(page, editable, 'after Esc');
  expect(await target.innerText() === before, `Esc changed the cell from ${before} to ${await target.innerText()}`);
  await noProblems(page, 'grid keyboard');
}
