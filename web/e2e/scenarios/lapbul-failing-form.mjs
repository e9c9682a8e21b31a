import { callApi, createMonthly, expect, go, JOB_WAIT, login, noProblems, PERIODE, PREFIX, settled, shot } from '../lib.mjs';

export const title = 'LAPBUL full run with a failing form: named at the top, independent forms still run';

export default async function (page) {
  await login(page, 'admin', 'admin');
  await go(page, '/app/lapbul-bpr/proses');
  const row = await createMonthly(page, PERIODE.slice(0, 4), 'Februari', PREFIX);
  const db = (await callApi(page, 'POST', '/api/raw-query', { query: 'SELECT DATABASE() AS d' })).json.responseData[0].d;
  const form06 = `\`${db}_pelaporan\`.\`${PREFIX}_lbi_2018_06\``;
  const aside = `\`${db}_pelaporan\`.\`${PREFIX}_lbi_2018_06_aside\``;
  // Form 06 fails: its table is moved aside for the run.
  const moved = await callApi(page, 'POST', '/api/raw-query', { query: `RENAME TABLE ${form06} TO ${aside}` });
  expect(moved.json.responseCode === '00', `rename answered ${JSON.stringify(moved.json)}`);
  try {
    await row.locator('input[type=radio]').check();
    await page.getByRole('button', { name: 'Pilih semua' }).click();
    await page.getByTestId('run-forms').click();
    // "Pilih semua" takes Update Data, which rewrites the report's tables: it is asked for first.
    await page.getByTestId('confirm-change').click();
    // The failure is named at the top while the run goes on.
    await page.getByTestId('run-summary').waitFor({ timeout: JOB_WAIT });
    await page.getByTestId('run-summary').getByText(/Form 06 Kredit/).first().waitFor({ timeout: JOB_WAIT });
    await shot(page, 'lapbul-full-run-failing.png');
    await page.locator('[data-testid=run-steps] [data-code="updateData"]:is([data-state=done],[data-state=error],[data-state=skipped])')
      .waitFor({ timeout: JOB_WAIT });
    const state = async (c) => page.locator(`[data-testid=run-steps] [data-code="${c}"]`).getAttribute('data-state');
    expect(await state('06') === 'error', `Form 06 ended ${await state('06')}`);
    expect(await state('061') === 'skipped', `Form 06.1 ended ${await state('061')}`);
    // Update Data runs last and reads every form: the failure skips it.
    expect(await state('updateData') === 'skipped', `Update Data ended ${await state('updateData')}`);
    for (const c of ['11', '12', '0018']) expect(await state(c) === 'done', `Form ${c} ended ${await state(c)} after the failure`);
    const summary = await page.getByTestId('run-summary').innerText();
    expect(summary.includes('Dilewati') && summary.includes('06.1'), `summary reads ${summary}`);
    await shot(page, 'lapbul-full-run-ended.png', { fullPage: true });
    await noProblems(page, 'full run');
  } finally {
    await callApi(page, 'POST', '/api/raw-query', { query: `RENAME TABLE ${aside} TO ${form06}` });
  }
  // A report never computed in this server shows no form as done once its states are read.
  // (The demo bank's December 2024 lacks its tables: it is listed as incomplete and cannot be picked.)
  await page.getByRole('button', { name: 'Tutup hasil' }).click();
  expect(await page.locator('[data-prefix="202412_0"] input[type=radio]').isDisabled(), 'the incomplete December report can be picked');
  const january = await createMonthly(page, PERIODE.slice(0, 4), 'Januari', '202401_0');
  await january.locator('input[type=radio]').check();
  await settled(page);
  const badges = await page.locator('[data-status]').count();
  expect(badges === 0, `the January report shows ${badges} form states`);
  await shot(page, 'lapbul-other-report.png');
}
