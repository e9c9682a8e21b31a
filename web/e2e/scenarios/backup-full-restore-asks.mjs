import { join } from 'node:path';
import { callApi, expect, go, JOB_WAIT, login, noProblems, OUT, shot } from '../lib.mjs';

export const title = 'Backup Data: a restore of the whole reporting database names it, asks first and keeps what it replaces';

export default async function (page) {
  await login(page, 'admin', 'admin');
  const total = async (prefix) => (await callApi(page, 'GET', `/api/slik/f01?prefixTable=${prefix}&page=0&limit=1`)).json.total;
  const january = await total('202401_0');

  // The whole reporting database: its name says what it holds and when.
  await go(page, '/app/backup');
  await page.getByTestId('backup-type').click();
  await page.getByRole('option', { name: 'Seluruh database pelaporan' }).click();
  const [dl] = await Promise.all([page.waitForEvent('download', { timeout: JOB_WAIT }), page.getByTestId('backup-download').click()]);
  const name = dl.suggestedFilename();
  expect(/^dbpelaporan-full-\d{8}-\d{6}WIB\.kx9backup$/.test(name), `backup named ${name}`);
  const file = join(OUT, name);
  await dl.saveAs(file);

  // The question names the reporting database and the file's bank; "Batal" sends nothing.
  await page.locator('main input[type=file]').setInputFiles(file);
  await page.getByRole('button', { name: 'Restore', exact: true }).click();
  const question = page.getByTestId('restore-question');
  await question.waitFor();
  const text = await question.innerText();
  expect(/database pelaporan \S+_pelaporan/.test(text), `the question does not name the reporting database: ${text}`);
  expect(text.includes('Isi berkas: database pelaporan'), `the question does not say what the file holds: ${text}`);
  await shot(page, 'full-restore-question.png');
  await page.getByRole('button', { name: 'Batal' }).click();
  await question.waitFor({ state: 'detached' });
  expect(!(await page.getByTestId('restore-answer').count()), 'a cancelled restore answered');

  // Confirmed: the page sends the confirmation, and the replaced database can be downloaded.
  await page.getByRole('button', { name: 'Restore', exact: true }).click();
  await page.getByTestId('confirm-restore').click();
  const answer = page.getByTestId('restore-answer');
  await answer.waitFor({ timeout: JOB_WAIT });
  const said = await answer.innerText();
  expect(/Restore database pelaporan berhasil: \d+ tabel dan view, \d+ baris dipulihkan/.test(said), `restore answered: ${said}`);
  await page.getByTestId('restore-saved').waitFor();
  expect((await page.getByTestId('restore-saved').innerText()).includes('dbpelaporan-full-'), 'the kept file is not named');
  expect(await total('202401_0') === january, 'January\'s F01 differs after restoring its own backup');
  await noProblems(page, 'backup');
}
