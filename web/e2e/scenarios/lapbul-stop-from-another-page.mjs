import { createMonthly, expect, go, JOB_WAIT, login, newPage, noProblems, PERIODE, PREFIX, shot, UI_WAIT } from '../lib.mjs';

export const title = 'LAPBUL run stopped from another page between two forms: the second user\'s "Hentikan" on the busy notice ends the run, the running page starts nothing more and ends showing who stopped it, with no form failed';

const FORMS = ['01', '011', '02'];
const secondStart = '**/api/lapbul/hitung/011/hitung**';

export default async function (page) {
  let release;
  const held = new Promise((r) => { release = r; });
  await login(page, 'admin', 'admin');
  await go(page, '/app/lapbul-bpr/proses');
  const row = await createMonthly(page, PERIODE.slice(0, 4), 'Februari', PREFIX);
  await row.locator('input[type=radio]').check();
  for (const c of FORMS) await page.locator(`input[data-code="${c}"]`).check();

  // The clerk has the report open before the run starts, so the stop comes well
  // within the minute the server waits for a silent run page.
  const staf = await newPage();
  try {
    await login(staf, 'staf', '12345');
    await go(staf, '/app/lapbul-bpr/proses');
    await staf.locator(`[data-testid=report-list] [data-prefix="${PREFIX}"] input[type=radio]`).check();

    // The second form's start is held until the clerk has stopped the run, so
    // the stop lands between two forms on a fast machine and a slow one alike.
    await page.route(secondStart, async (route) => { await held; await route.continue().catch(() => {}); });
    await page.getByTestId('run-forms').click();
    await page.locator('[data-testid=run-steps] [data-code="01"][data-state="done"]').waitFor({ timeout: JOB_WAIT });

    // The busy notice says the run waits for its next form and offers to stop it.
    const notice = staf.getByTestId('running-elsewhere');
    await staf.getByTestId('stop-plan').waitFor({ timeout: UI_WAIT });
    const plan = await staf.getByTestId('running-plan').innerText();
    expect(/admin/i.test(plan) && plan.includes('Form 01.1'), `the busy notice reads: ${plan}`);
    await shot(staf, 'lapbul-stop-plan-offered.png');
    await staf.getByTestId('stop-plan').click();
    await staf.getByTestId('confirm-change').click();
    await notice.waitFor({ state: 'hidden', timeout: UI_WAIT });
    // Every page reads the same end: stopped by the clerk, before the form it was to start.
    const end = staf.getByTestId('run-plan-end');
    await end.waitFor({ timeout: UI_WAIT });
    const said = await end.innerText();
    expect(/dihentikan oleh STAF sebelum Form 01\.1/.test(said), `the stopping page reads: ${said}`);
    expect(!(await staf.getByTestId('run-update').isDisabled()), 'the report stays busy after the stop');
    await shot(staf, 'lapbul-stopped-from-another-page.png');
    await noProblems(staf, 'the stopping page');
  } finally {
    await staf.context().close();
  }

  // The running page's next start is refused: the page ends the run as stopped, naming who.
  release();
  const stopped = page.getByTestId('run-stopped');
  await stopped.waitFor({ timeout: UI_WAIT });
  const words = await stopped.innerText();
  expect(/dihentikan oleh STAF/.test(words) && words.includes('Form 01.1'), `the running page reads: ${words}`);
  await page.getByRole('button', { name: 'Tutup hasil' }).waitFor({ timeout: UI_WAIT });
  const states = await page.locator('[data-testid=run-steps] [data-code]')
    .evaluateAll((els) => els.map((e) => [e.getAttribute('data-code'), e.getAttribute('data-state')]));
  expect(JSON.stringify(states) === JSON.stringify([['01', 'done'], ['011', 'notrun'], ['02', 'notrun']]),
    `the run's forms end ${JSON.stringify(states)}`);
  const summary = page.getByTestId('run-summary');
  expect(!(await summary.count()) || !/gagal/i.test(await summary.innerText()), 'the stopped run names a form failed');
  // The server never began the forms after the stop.
  expect(await page.locator('[data-run="011"]').count() === 0, 'Form 01.1 shows a run of its own after the stop');
  await shot(page, 'lapbul-run-stopped-by-another.png');
  await page.unroute(secondStart);
  // The refused start is an answer the page reads, not a fault of the page.
  await noProblems(page, 'the stopped run', ['status of 409']);
}
