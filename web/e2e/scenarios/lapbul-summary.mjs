import { expect, go, login, noProblems, PERIODE, PREFIX, runLapbulForm01, shot, JOB_WAIT } from '../lib.mjs';

export const title = 'LAPBUL summary: each line in words, a difference listed by its accounts\' cause';

export default async function (page) {
  await login(page, 'admin', 'admin');
  await runLapbulForm01(page);
  // The loan form beside Form 01: its impairment differs from the core's by the rounding of each loan.
  await page.locator(`[data-testid=report-list] [data-prefix="${PREFIX}"] input[type=radio]`).check();
  await page.locator('input[data-code="01"]').uncheck();
  await page.locator('input[data-code="06"]').check();
  await page.getByTestId('run-forms').click();
  const step = page.locator('[data-testid=run-steps] [data-code="06"]:is([data-state=done],[data-state=error],[data-state=stopped])');
  await step.waitFor({ timeout: JOB_WAIT });
  expect(await step.getAttribute('data-state') === 'done', `Form 06 ended ${await step.getAttribute('data-state')}`);
  await noProblems(page, 'proses');

  await go(page, '/app/lapbul-bpr/report');
  await page.getByRole('tab', { name: 'Ringkasan' }).click();
  const summary = page.getByTestId('summary');
  await summary.locator('[data-key=kredit]').waitFor();
  // Every line in words, none in its key.
  const names = await summary.locator('tr[data-key] td:first-child').allInnerTexts();
  expect(names.length >= 10 && names.every((n) => !/_/.test(n) && n !== 'kredit'), `raw keys: ${names.join(', ')}`);
  expect(names.includes('Kredit yang diberikan (baki debet)'), `no loan line: ${names.join(', ')}`);
  // The loans agree with the core; the impairment's difference is explained by its accounts.
  expect(await summary.locator('[data-key=kredit][data-mismatch]').count() === 0, 'the loans differ from the core');
  const ckpn = page.getByTestId('summary-selisih-ckpn');
  await ckpn.waitFor();
  expect(await ckpn.locator('[data-cause=pembulatan]').count() === 1, `ckpn causes: ${await ckpn.innerText()}`);
  expect(await summary.locator('[data-key=ckpn][data-mismatch]').count() === 0, 'the impairment shows red');
  // Form 11 was not computed: its line stays red and says so.
  const tabungan = page.getByTestId('summary-selisih-tabungan');
  expect(await tabungan.locator('[data-cause=belum_dihitung]').count() === 1, `savings causes: ${await tabungan.innerText()}`);
  expect(await summary.locator('[data-key=tabungan][data-mismatch]').count() === 1, 'the savings line is not red');
  await shot(page, `lapbul-summary-${PERIODE}.png`);
  await noProblems(page, 'ringkasan');
}
