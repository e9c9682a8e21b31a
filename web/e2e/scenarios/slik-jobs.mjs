import { callApi, expect, go, JOB_WAIT, login, newPage, noProblems, shot } from '../lib.mjs';

export const title = 'SLIK process: four jobs in order, the default-data job asks first; cut values link to their log lines';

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

  // An address column too narrow for the bank's addresses: the computation cuts
  // them, says so, and links to the log lines that name this report's cuts.
  const db = (await callApi(page, 'POST', '/api/raw-query', { query: 'SELECT DATABASE() AS d' })).json.responseData[0].d;
  const narrowed = await callApi(page, 'POST', '/api/raw-query',
    { query: `ALTER TABLE \`${db}_pelaporan\`.\`202402_0_slik_d01\` MODIFY \`alamat\` VARCHAR(8)` });
  expect(narrowed.json.responseCode === '00', `alter answered ${JSON.stringify(narrowed.json)}`);
  await page.getByTestId('run-slik').click();
  await page.getByTestId('default-job-skip').click();
  await page.locator('[data-testid=run-steps] [data-code="updatedata"]:is([data-state=done],[data-state=error],[data-state=stopped],[data-state=skipped])')
    .waitFor({ timeout: JOB_WAIT });
  const step = page.locator('[data-testid=run-steps] [data-code="perhitunganslik"]');
  expect(await step.getAttribute('data-kind') === 'remarks', `the computation ended ${await step.getAttribute('data-kind')}`);
  await shot(page, 'slik-remarks.png');
  expect(await page.getByTestId('run-summary').getByTestId('remark-log').count() === 1, 'the run summary gives no link to the log');
  await step.getByTestId('remark-log').click();
  await page.waitForURL(/\/app\/pengaturan\/log\?cari=/);
  expect(await page.getByTestId('log-search').inputValue() === '✂️ [SLIK] `202402_0_slik_', 'the search box does not hold the filter');
  await page.getByTestId('log-lines').getByText('dipotong menjadi 8 karakter').first().waitFor();
  const lines = (await page.getByTestId('log-lines').innerText()).split('\n');
  expect(lines.length > 0 && lines.every((l) => l.includes('✂️ [SLIK]') && l.includes('`202402_0_slik_d01')),
    `the log shows other lines: ${lines.slice(0, 3).join(' | ')}`);
  await shot(page, 'slik-remarks-log.png');
  await noProblems(page, 'slik cut values in the log');

  // The summary's verdict on the report against the core is the server's, account by account.
  await go(page, '/app/slik/report');
  await page.getByRole('tab', { name: /Ringkasan/ }).click();
  const badge = page.getByTestId('resume-match');
  await badge.waitFor();
  const explained = await callApi(page, 'GET', '/api/slik/resume-selisih?periode=202402&prefixTable=202402_0');
  expect(explained.status === 200, `resume-selisih answered ${explained.status}: ${JSON.stringify(explained.json)}`);
  if (Number(explained.json.selisih) !== 0) {
    const causes = page.getByTestId('resume-selisih');
    await causes.waitFor();
    const shown = await causes.locator('[data-cause]').evaluateAll((els) => els.map((e) => e.getAttribute('data-cause')));
    expect(shown.join() === explained.json.sebab.map((c) => c.kode).join(), `causes shown: ${shown.join()}`);
  }
  expect(await badge.getAttribute('data-match') === String(explained.json.sesuai),
    `the badge says ${await badge.getAttribute('data-match')}, the server ${explained.json.sesuai}`);
  await shot(page, 'slik-summary-difference.png');

  const staf = await newPage();
  try {
    await login(staf, 'staf', '12345');
    await go(staf, '/app/slik/proses');
    const theirs = await slikJobCodes(staf);
    expect(theirs.join() === 'tableprep,perhitunganslik,updatedata', `jobs shown to a non-administrator: ${theirs.join()}`);
    // The log is for administrators: the remark says where its lines are instead.
    const remark = staf.locator('[data-testid=run-steps] [data-code="perhitunganslik"] [data-testid=remark-log]');
    await remark.waitFor();
    expect((await remark.innerText()).includes('dapat dibuka oleh administrator'), 'a non-administrator is offered the log');
    await noProblems(staf, 'slik jobs (non-administrator)');
  } finally {
    await staf.context().close();
  }
}
