import { join } from 'node:path';
import { callApi, expect, go, login, noProblems, OUT, shot } from '../lib.mjs';

export const title = 'Backup Data: a restore over another month names what it replaces, asks first and can be undone';

export default async function (page) {
  await login(page, 'admin', 'admin');
  const total = async (prefix) => (await callApi(page, 'GET', `/api/slik/f01?prefixTable=${prefix}&page=0&limit=1`)).json.total;
  const january = await total('202401_0');
  const february = await total('202402_0');
  expect(january !== february, `the demo bank's January and February F01 both hold ${january} rows`);

  // February's SLIK backup: its name says which report and when.
  await go(page, '/app/backup');
  await page.getByTestId('backup-type').click();
  await page.getByRole('option', { name: 'SLIK OJK' }).click();
  await page.getByTestId('backup-report').click();
  await page.getByRole('option', { name: /Februari 2024/ }).click();
  const [dl] = await Promise.all([page.waitForEvent('download'), page.getByTestId('backup-download').click()]);
  const name = dl.suggestedFilename();
  expect(/^slik-202402_0-\d{8}-\d{6}\.kx9backup$/.test(name), `backup named ${name}`);
  const file = join(OUT, name);
  await dl.saveAs(file);

  // Into January: the page shows what goes and what comes, and nothing changes on "Batal".
  await page.locator('main input[type=file]').setInputFiles(file);
  await page.getByTestId('restore-prefix').fill('202401_0');
  await page.getByTestId('restore-prefix').press('Escape');
  await page.getByRole('button', { name: 'Restore', exact: true }).click();
  const question = page.getByTestId('restore-question');
  await question.waitFor();
  await page.getByTestId('restore-other-period').waitFor();
  const text = await question.innerText();
  expect(text.includes('SLIK 202401_0 (periode 202401)'), `the question does not name the target: ${text}`);
  expect(text.includes('202402_0 (periode 202402)'), `the question does not name the file's month: ${text}`);
  expect(text.includes(`${january.toLocaleString('id-ID')} baris`), `the question does not count January's F01: ${text}`);
  await shot(page, 'restore-question.png');
  await page.getByRole('button', { name: 'Batal' }).click();
  await question.waitFor({ state: 'detached' });
  expect(await total('202401_0') === january, 'a cancelled restore changed January');

  // Confirmed: January holds February's rows, and the replaced January can be downloaded.
  await page.getByRole('button', { name: 'Restore', exact: true }).click();
  await page.getByTestId('confirm-restore').click();
  const answer = page.getByTestId('restore-answer');
  await answer.waitFor({ timeout: 120000 });
  const said = await answer.innerText();
  expect(/Restore berhasil: \d+ tabel, \d+ baris dipulihkan/.test(said), `restore answered: ${said}`);
  await page.getByTestId('restore-saved').waitFor();
  expect(await total('202401_0') === february, 'January does not hold February\'s F01 after the restore');
  await noProblems(page, 'backup');
}
