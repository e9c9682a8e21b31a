import { createMonthly, expect, go, JOB_WAIT, login, newPage, noProblems, PERIODE, PREFIX, reload, shot, UI_WAIT } from '../lib.mjs';

export const title = 'LAPBUL run cut by a reload: the page says which forms did not run and continues; a second user sees the run';

const FORMS = ['01', '011', '02', '05', '06', '061', '0016', '0017'];

const kindOf = (page, code) => page.locator(`[data-run="${code}"] [data-kind]`).getAttribute('data-kind');

export default async function (page) {
  await login(page, 'admin', 'admin');
  await go(page, '/app/lapbul-bpr/proses');
  const row = await createMonthly(page, PERIODE.slice(0, 4), 'Februari', PREFIX);
  await row.locator('input[type=radio]').check();
  for (const c of FORMS) await page.locator(`input[data-code="${c}"]`).check();
  await page.getByTestId('run-forms').click();
  await page.locator('[data-testid=run-steps] [data-code="01"][data-state="done"]').waitFor({ timeout: JOB_WAIT });
  // The tab that drove the run goes away: the server finishes the form it is on and starts nothing more.
  await reload(page);

  const plan = page.getByTestId('run-plan');
  await plan.waitFor();
  const states = async () => page.locator('[data-testid=plan-steps] [data-code]')
    .evaluateAll((els) => els.map((e) => [e.getAttribute('data-code'), e.getAttribute('data-state')]));
  const before = await states();
  expect(before.map(([c]) => c).join() === FORMS.join(), `the kept plan lists ${before.map(([c]) => c).join()}`);
  expect(before[0][1] === 'done', `Form 01 reads ${before[0][1]} after the reload`);
  // Nothing the tab never started reads as done, on the plan or beside its checkbox.
  const notRun = before.filter(([, s]) => s === 'notrun').map(([c]) => c);
  expect(notRun.includes('0016') && notRun.includes('0017'), `forms not run: ${notRun.join()}`);
  for (const c of notRun) {
    const badge = await page.locator(`[data-run="${c}"]`).count();
    expect(badge === 0, `Form ${c} never ran for this report and still shows a state`);
  }
  expect((await page.getByTestId('run-plan-rest').innerText()).includes('Form 00.16'), 'the notice does not name Form 00.16');
  await shot(page, 'lapbul-reload-plan.png');

  // A second user opens the report before the run goes on.
  const staf = await newPage();
  try {
    await login(staf, 'staf', '12345');
    await go(staf, '/app/lapbul-bpr/proses');
    await staf.locator(`[data-testid=report-list] [data-prefix="${PREFIX}"] input[type=radio]`).check();
    await staf.locator(`[data-run="01"]`).waitFor();

    const resume = page.getByTestId('run-resume');
    await page.waitForFunction(() => {
      const b = document.querySelector('[data-testid=run-resume]');
      return b && !b.disabled;
    }, null, { timeout: JOB_WAIT });
    await resume.click();

    // Whoever runs it, the other user sees which form runs and cannot start another.
    await staf.getByTestId('running-elsewhere').waitFor({ timeout: UI_WAIT * 2 });
    const notice = await staf.getByTestId('running-elsewhere').innerText();
    expect(/admin/i.test(notice), `the notice does not say who started the run: ${notice}`);
    expect(await staf.getByTestId('run-update').isDisabled(), 'Update Data stays usable during another user\'s run');
    await shot(staf, 'lapbul-second-user-running.png');

    await page.locator('[data-testid=run-steps] [data-code="0017"]:is([data-state=done],[data-state=error],[data-state=skipped],[data-state=stopped])')
      .waitFor({ timeout: JOB_WAIT });
    await plan.waitFor({ state: 'hidden' });
    for (const c of FORMS) {
      await page.locator(`[data-run="${c}"]`).waitFor();
      // The badge follows the step list at its next refresh.
      await page.waitForFunction((code) => {
        const k = document.querySelector(`[data-run="${code}"] [data-kind]`);
        return k && k.getAttribute('data-kind') !== 'running';
      }, c, { timeout: UI_WAIT });
      const kind = await kindOf(page, c);
      const want = c === '0017' ? ['notComputed'] : ['done', 'remarks'];
      expect(want.includes(kind), `Form ${c} ends ${kind}`);
      const when = await page.locator(`[data-run="${c}"] [data-testid=run-when]`).innerText();
      expect(/\d{1,2} [A-Z][a-z]+ \d{4} \d{2}:\d{2}/.test(when), `Form ${c} does not say when it ended: ${when}`);
    }
    await shot(page, 'lapbul-reload-continued.png');
    await staf.getByTestId('running-elsewhere').waitFor({ state: 'hidden', timeout: UI_WAIT });
    expect(!(await staf.getByTestId('run-update').isDisabled()), 'Update Data stays off after the run ended');
    expect(await kindOf(staf, '0017') === 'notComputed', 'Form 00.17 reads as computed to the second user');
    await noProblems(staf, 'second user');
  } finally {
    await staf.context().close();
  }
  await noProblems(page, 'reload and continue');
}
