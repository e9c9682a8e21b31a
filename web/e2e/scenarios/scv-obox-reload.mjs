import { createObox, expect, go, JOB_WAIT, login, noProblems, reload, shot } from '../lib.mjs';

export const title = 'SCV and OBOX runs cut by a reload: no step reads done that did not run, and the run continues';

const FINAL = ':is([data-state=done],[data-state=error],[data-state=stopped],[data-state=skipped],[data-state=notrun])';

const stepStates = (page, list) => page.locator(`[data-testid=${list}] [data-code]`)
  .evaluateAll((els) => els.map((e) => [e.getAttribute('data-code'), e.getAttribute('data-state')]));

// After the reload: the kept plan names the steps the tab never started as not
// run; once nothing runs, "Lanjutkan" goes on and the run ends done.
async function continueAfterReload(page, codes, where) {
  await page.getByTestId('run-plan').waitFor();
  const after = await stepStates(page, 'plan-steps');
  expect(after.map(([c]) => c).join() === codes.join(), `${where}: the kept plan lists ${after}`);
  const last = after[after.length - 1];
  expect(last[1] === 'notrun', `${where}: ${last[0]} reads ${last[1]} after the reload`);
  // Nobody will start the rest: no page says it starts soon, and the run says its page went away.
  expect(!/segera dimulai/i.test(await page.locator('main').innerText()), `${where}: the page says a step starts soon`);
  // The run ends once the step under way at the reload has: said then, whatever the machine's speed.
  await page.getByTestId('run-plan-end').filter({ hasText: 'halaman proses ditutup' }).waitFor({ timeout: JOB_WAIT })
    .catch(() => expect(false, `${where}: the run's end is not said`));
  await shot(page, `${where}-reload-plan.png`);
  await page.waitForFunction(() => {
    const b = document.querySelector('[data-testid=run-resume]');
    return b && !b.disabled;
  }, null, { timeout: JOB_WAIT });
  await page.getByTestId('run-resume').click();
  await page.locator(`[data-testid=run-steps] [data-code="${last[0]}"]${FINAL}`).waitFor({ timeout: JOB_WAIT });
  const resumed = await stepStates(page, 'run-steps');
  expect(resumed.every(([, s]) => s === 'done'), `${where}: the continued run ended ${resumed}`);
  await page.getByTestId('run-plan').waitFor({ state: 'hidden' });
  for (const c of codes) await page.locator(`[data-run="${c}"] [data-status=done]`).waitFor();
}

export default async function (page) {
  await login(page, 'admin', 'admin');

  await go(page, '/app/scv/proses');
  const scv = page.locator('[data-prefix="202401_0"] input[type=radio]');
  await scv.check();
  await page.locator('input[data-code="DK"]').uncheck();
  await page.locator('input[data-code="DS"]').uncheck();
  await page.getByTestId('run-scv').click();
  await page.locator('[data-testid=run-steps] [data-code="DN"]:is([data-state=processing],[data-state=done])').waitFor({ timeout: JOB_WAIT });
  await reload(page);
  await scv.check();
  await continueAfterReload(page, ['DN', 'updateData'], 'scv');
  await noProblems(page, 'scv reload');

  await go(page, '/app/obox/proses');
  const obox = await createObox(page, '2024-02-29');
  await obox.locator('input[type=radio]').check();
  const forms = ['cr006', 'cr007', 'cr008'];
  for (const c of forms) await page.locator(`input[data-code="${c}"]`).check();
  // OBOX forms of the demo bank take milliseconds: the last form's start is held
  // until the reload, so the reload always cuts the run before its end.
  const lastStart = '**/api/obox/hitung/cr008/hitung**';
  let release;
  const held = new Promise((r) => { release = r; });
  await page.route(lastStart, async (route) => { await held; await route.abort().catch(() => {}); });
  await page.getByTestId('run-forms').click();
  await page.locator('[data-testid=run-steps] [data-code="cr007"][data-state="done"]').waitFor({ timeout: JOB_WAIT });
  await reload(page);
  release();
  await page.unroute(lastStart);
  await obox.locator('input[type=radio]').check();
  await continueAfterReload(page, forms, 'obox');
  await noProblems(page, 'obox reload');
}
