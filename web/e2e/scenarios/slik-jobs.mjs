import { callApi, expect, go, login, newPage, noProblems, shot } from '../lib.mjs';

export const title = 'SLIK process: four jobs in order, the default-data job asks first';

// The SLIK jobs in their order; the default-data job writes the bank's own records,
// so it is confirmed first (a cancel starts nothing) and offered to administrators only.
async function slikJobCodes(page) {
  const row = page.locator('[data-testid=report-list] [data-prefix="202402_0"]');
  await row.waitFor();
  await row.locator('input[type=radio]').check();
  await page.getByTestId('run-steps').waitFor();
  return page.locator('[data-testid=run-steps] [data-code]').evaluateAll((els) => els.map((e) => e.getAttribute('data-code')));
}

export default async function (page) {
  await login(page, 'admin', 'admin');
  await go(page, '/app/slik/proses');
  const codes = await slikJobCodes(page);
  expect(codes.join() === 'tableprep,updatedefault,perhitunganslik,updatedata', `jobs shown: ${codes.join()}`);
  await page.getByTestId('run-slik').click();
  const ask = page.getByTestId('default-job-confirm');
  await ask.waitFor();
  const text = await ask.innerText();
  for (const t of ['nasabah', 'kredit', 'kre_agunan']) expect(text.includes(t), `confirmation does not name ${t}`);
  await shot(page, 'slik-default-confirm.png', { animations: 'disabled' });
  await page.getByTestId('default-job-cancel').click();
  await ask.waitFor({ state: 'hidden' });
  const idle = await callApi(page, 'GET', '/api/slik/hitung/tableprep/progress');
  expect(idle.json.status === 'idle', `the cancel started a job: ${JSON.stringify(idle.json)}`);
  await noProblems(page, 'slik jobs');

  const staf = await newPage();
  try {
    await login(staf, 'staf', '12345');
    await go(staf, '/app/slik/proses');
    const theirs = await slikJobCodes(staf);
    expect(theirs.join() === 'tableprep,perhitunganslik,updatedata', `jobs shown to a non-administrator: ${theirs.join()}`);
    await noProblems(staf, 'slik jobs (non-administrator)');
  } finally {
    await staf.context().close();
  }
}
