import { createMonthly, expect, go, JOB_WAIT, login, newPage, noProblems, PERIODE, PREFIX, reload, shot, UI_WAIT } from '../lib.mjs';

export const title = 'LAPBUL run cut by a reload: every page says the run ended and which forms did not run, none says a form starts that nobody starts; it continues; a second user sees the run and cannot delete the report';

// Every form: the part after the reload runs long enough for the second user's page to see it.
const FORMS = ['01', '011', '02', '03', '04', '05', '06', '061', '07', '08', '09', '09_1', '10', '11', '12', '13', '14', '14_1',
  '15', '16', '17', '18', '19', '0007', '0008', '0015', '0016', '0017', '0018'];
const NOT_COMPUTED = ['03', '04', '16', '18', '19', '0017'];

const kindOf = (page, code) => page.locator(`[data-run="${code}"] [data-kind]`).getAttribute('data-kind');

// No form reads both done and not run, and no page says a form starts that nobody will start.
async function oneTruth(page, where) {
  const text = await page.locator('main').innerText();
  expect(!/segera dimulai/i.test(text), `${where}: the page says a form starts soon`);
  const steps = await page.locator('[data-testid=plan-steps] [data-code]')
    .evaluateAll((els) => els.map((e) => [e.getAttribute('data-code'), e.getAttribute('data-state')]));
  for (const [code, state] of steps) {
    const badge = page.locator(`[data-run="${code}"] [data-kind]`);
    const kind = (await badge.count()) ? await badge.getAttribute('data-kind') : null;
    expect(!(state === 'notrun' && (kind === 'done' || kind === 'remarks' || kind === 'running')),
      `${where}: Form ${code} reads ${kind} beside its box and not run in the run`);
    expect(!(state === 'done' && kind === null), `${where}: Form ${code} reads done in the run and has no run beside its box`);
  }
}

export default async function (page) {
  await login(page, 'admin', 'admin');
  await go(page, '/app/lapbul-bpr/proses');
  const row = await createMonthly(page, PERIODE.slice(0, 4), 'Februari', PREFIX);
  await row.locator('input[type=radio]').check();
  for (const c of FORMS) await page.locator(`input[data-code="${c}"]`).check();
  // The second form's start is held until the reload, so the reload cuts the run
  // right after Form 01 on a fast machine and a slow one alike.
  const secondStart = '**/api/lapbul/hitung/011/hitung**';
  let release;
  const held = new Promise((r) => { release = r; });
  await page.route(secondStart, async (route) => { await held; await route.abort().catch(() => {}); });
  await page.getByTestId('run-forms').click();
  await page.locator('[data-testid=run-steps] [data-code="01"][data-state="done"]').waitFor({ timeout: JOB_WAIT });
  // The tab that drove the run goes away, after the browser asked: the server finishes the form it is on and
  // starts nothing more.
  expect(await reload(page), 'the reload during the run did not ask first');
  release();
  await page.unroute(secondStart);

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
  // The tab that drove the run is gone: the run reads so, at once.
  await page.getByTestId('run-plan-end').filter({ hasText: 'halaman proses ditutup' }).waitFor({ timeout: UI_WAIT })
    .catch(async () => expect(false, `the run's end reads ${await page.getByTestId('run-plan-end').innerText()}`));
  await oneTruth(page, 'after the reload');
  await shot(page, 'lapbul-reload-plan.png');

  // A second user opens the report before the run goes on.
  const staf = await newPage();
  try {
    await login(staf, 'staf', '12345');
    await go(staf, '/app/lapbul-bpr/proses');
    await staf.locator(`[data-testid=report-list] [data-prefix="${PREFIX}"] input[type=radio]`).check();
    await staf.locator(`[data-run="01"]`).waitFor();
    // The other user reads the same end of the run.
    await staf.getByTestId('run-plan').waitFor();
    expect((await staf.getByTestId('run-plan-end').innerText()).includes('halaman proses ditutup'), 'the second user reads another end');
    await oneTruth(staf, 'second user after the reload');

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
    // The delete dialog says the run holds the report before asking, and asks nothing.
    await staf.locator(`[data-testid=report-list] [data-prefix="${PREFIX}"]`).getByRole('button', { name: 'Hapus' }).click();
    const held = staf.getByTestId('delete-running');
    await held.waitFor();
    const why = await held.innerText();
    expect(/Laporan sedang diproses oleh admin/i.test(why), `the delete dialog reads: ${why}`);
    expect(await staf.getByTestId('confirm-delete').isDisabled(), 'the delete stays possible during the run');
    await shot(staf, 'lapbul-delete-during-run.png');
    await staf.getByRole('button', { name: 'Batal' }).click();

    await page.locator('[data-testid=run-steps] [data-code="0018"]:is([data-state=done],[data-state=error],[data-state=skipped],[data-state=stopped])')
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
      const want = NOT_COMPUTED.includes(c) ? ['notComputed'] : ['done', 'remarks'];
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
