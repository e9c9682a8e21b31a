import { expect, go, JOB_WAIT, login, noProblems, reload, shot } from '../lib.mjs';

export const title = 'SLIK paid-off run cut by a reload: the page says where it stopped and continues from the right step';

const PREFIX = '20240201_20240229_LUNAS';
const CODES = ['tableprep', 'updatedefault', 'perhitunganslik', 'updatedata'];
// The steps a reload after the first can leave to do, as the continue button names them.
const LABELS = { updatedefault: 'Normalisasi data default', perhitunganslik: 'Perhitungan SLIK', updatedata: 'Pembaruan data' };

const stepStates = (page, list) => page.locator(`[data-testid=${list}] [data-code]`)
  .evaluateAll((els) => els.map((e) => [e.getAttribute('data-code'), e.getAttribute('data-state')]));

export default async function (page) {
  await login(page, 'admin', 'admin');
  await go(page, '/app/slik/lunas');
  await page.getByTestId('create-report').click();
  await page.getByLabel('Tahun').fill('2024');
  await page.getByRole('textbox', { name: 'Bulan' }).click();
  await page.getByRole('option', { name: 'Februari' }).click();
  await page.getByTestId('lunas-mulai').fill('2024-02-01');
  await page.getByTestId('lunas-selesai').fill('2024-02-29');
  await page.getByTestId('create-submit').click();
  const row = page.locator(`[data-testid=report-list] [data-prefix="${PREFIX}"]`);
  await row.waitFor({ timeout: 90000 });
  await row.locator('input[type=radio]').check();
  await page.getByTestId('run-slik').click();
  await page.getByTestId('default-job-run').click();
  await page.locator('[data-testid=run-steps] [data-code="tableprep"][data-state="done"]').waitFor({ timeout: JOB_WAIT });
  await reload(page);

  // Where the run stopped, step by step, from the server: never four waiting steps.
  await page.getByTestId('run-plan').waitFor();
  const after = await stepStates(page, 'plan-steps');
  expect(after.map(([c]) => c).join() === CODES.join(), `the kept plan lists ${after.map(([c]) => c).join()}`);
  expect(after[0][1] === 'done', `Persiapan tabel reads ${after[0][1]} after the reload`);
  expect(after[3][1] === 'notrun', `the last step reads ${after[3][1]} after the reload`);
  await shot(page, 'slik-lunas-reload-plan.png');

  // Once the step the server was on has ended, the run goes on from the first step that did not end done.
  await page.waitForFunction(() => {
    const b = document.querySelector('[data-testid=run-resume]');
    return b && !b.disabled;
  }, null, { timeout: JOB_WAIT });
  const settledStates = await stepStates(page, 'plan-steps');
  const first = settledStates.find(([, s]) => s !== 'done')[0];
  const label = await page.getByTestId('run-resume').innerText();
  expect(first in LABELS, `the run would go on from ${first}: ${settledStates}`);
  expect(label.includes(LABELS[first]), `the button reads ${label} for ${first}`);
  await page.getByTestId('run-resume').click();
  await page.locator('[data-testid=run-steps] [data-code="updatedata"]:is([data-state=done],[data-state=error],[data-state=stopped],[data-state=skipped])')
    .waitFor({ timeout: JOB_WAIT });
  const resumed = await stepStates(page, 'run-steps');
  expect(resumed.every(([, s]) => s === 'done'), `the continued run ended ${resumed}`);
  await page.getByTestId('run-plan').waitFor({ state: 'hidden' });

  // Closed, the page shows each step's last run for this report: all four done.
  await page.getByRole('button', { name: 'Tutup hasil' }).click();
  await page.waitForFunction((n) => document.querySelectorAll('[data-testid=run-steps] [data-code][data-state=done]').length === n, CODES.length);
  await shot(page, 'slik-lunas-reload-done.png');
  await noProblems(page, 'slik paid-off reload');
}
