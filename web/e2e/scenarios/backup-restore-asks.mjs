import { join } from 'node:path';
import { callApi, expect, go, login, noProblems, OUT, shot } from '../lib.mjs';

export const title = 'Backup Data: a restore over another month names what it replaces, asks first, refuses a file of another kind and can be undone exactly';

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
  expect(/^slik-202402_0-\d{8}-\d{6}WIB\.kx9backup$/.test(name), `backup named ${name}`);
  const file = join(OUT, name);
  await dl.saveAs(file);

  // A SLIK file with the picker on SCV is refused before any question, naming the file's kind.
  await page.locator('main input[type=file]').setInputFiles(file);
  await page.getByTestId('backup-type').click();
  await page.getByRole('option', { name: 'SCV LPS' }).click();
  await page.getByTestId('restore-target').click();
  await page.getByRole('option', { name: 'SCV Januari 2024', exact: true }).click();
  await page.getByRole('button', { name: 'Restore', exact: true }).click();
  const refused = page.getByTestId('restore-answer');
  await refused.waitFor();
  const why = await refused.innerText();
  expect(why.includes('bukan backup SCV LPS') && why.includes('pilih jenis backup "SLIK OJK"'), `a SLIK file into SCV answered: ${why}`);
  expect(!(await page.getByTestId('restore-question').count()), 'a file of another kind was asked about');
  await noProblems(page, 'backup, a file of another kind', ['status of 400 (Bad Request)']);
  await page.getByTestId('backup-type').click();
  await page.getByRole('option', { name: 'SLIK OJK' }).click();

  // Into January, picked by its name: the page shows what goes and what comes, and nothing changes on "Batal".
  await page.getByTestId('restore-target').click();
  await page.getByRole('option', { name: 'SLIK Januari 2024', exact: true }).click();
  await page.getByRole('button', { name: 'Restore', exact: true }).click();
  const question = page.getByTestId('restore-question');
  await question.waitFor();
  await page.getByTestId('restore-other-period').waitFor();
  const text = await question.innerText();
  expect(text.includes('SLIK Januari 2024'), `the question does not name the target: ${text}`);
  expect(text.includes('SLIK Februari 2024'), `the question does not name the file's month: ${text}`);
  const mismatch = await page.getByTestId('restore-other-period').innerText();
  expect(mismatch.includes('SLIK Februari 2024, bukan SLIK Januari 2024') && !/202\d{3}_0/.test(mismatch),
    `the mismatch does not name both reports by name: ${mismatch}`);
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

  // January's runs and pages say its tables came from February's backup, not from January's runs.
  const runs = (await callApi(page, 'GET', '/api/slik/hitung/runs?prefixTable=202401_0')).json;
  expect(runs.dipulihkan?.berkas === name && runs.dipulihkan?.periode === '202402',
    `January's runs do not name February's backup: ${JSON.stringify(runs.dipulihkan)}`);
  expect(runs.runs.length === 0, `January still lists the runs the restore replaced: ${runs.runs.map((r) => r.kode)}`);
  // In a tab of its own, so this one keeps the restore's answer.
  const reader = await page.context().newPage();
  await reader.goto(new URL('/app', page.url()).href);
  // A new tab of a signed-in browser may take the session over; otherwise it signs in.
  const signIn = reader.getByLabel('Nama pengguna');
  const sidebar = reader.getByTestId('sidebar').locator('[data-menu-id]').first();
  await Promise.race([signIn.waitFor(), sidebar.waitFor()]);
  if (await signIn.count()) {
    await signIn.fill('admin');
    await reader.getByLabel('Kata sandi').fill('admin');
    await reader.getByRole('button', { name: 'Masuk' }).click();
  }
  await sidebar.waitFor({ timeout: 60000 });
  const restoredNotice = async (path) => {
    await go(reader, path);
    if (path.endsWith('/proses')) {
      await reader.locator('[data-testid=report-list] [data-prefix="202401_0"]').first().getByRole('radio').check();
    } else {
      await reader.getByTestId('report-picker').click();
      await reader.getByRole('option', { name: /^SLIK Januari 2024/ }).first().click();
    }
    const notice = reader.getByTestId('restored-notice');
    await notice.waitFor();
    return notice.innerText();
  };
  for (const path of ['/app/slik/report', '/app/slik/proses']) {
    const said = await restoredNotice(path);
    expect(said.includes(name) && said.includes('Februari 2024') && said.includes('berbeda'),
      `${path} does not say January holds February's backup: ${said}`);
  }
  await shot(reader, 'restored-notice.png');
  await reader.close();

  // The server lists what the restore replaced, with the rule that keeps it, in WIB.
  const savedName = (await page.getByTestId('restore-saved').innerText()).match(/\((slik-202401_0-[^)]+)\)/)?.[1];
  expect(!!savedName, 'the kept file is not named');
  const list = page.getByTestId('saved-list');
  await list.getByText(savedName).waitFor();
  expect((await list.innerText()).includes('WIB'), 'the kept file\'s time is not in WIB');
  expect((await page.getByTestId('saved-rule').innerText()).includes('berkas terakhir per laporan'), 'the keep rule is not stated');

  // The undo: the kept file, restored over January, empties what January held empty and gives January back.
  const [keptDl] = await Promise.all([page.waitForEvent('download'), list.getByText(savedName).click()]);
  const keptFile = join(OUT, savedName);
  await keptDl.saveAs(keptFile);
  await page.locator('main input[type=file]').setInputFiles(keptFile);
  await page.getByRole('button', { name: 'Restore', exact: true }).click();
  await page.getByTestId('restore-question').waitFor();
  await page.getByTestId('restore-emptied').waitFor();
  await shot(page, 'restore-undo-question.png');
  await page.getByTestId('confirm-restore').click();
  await page.getByTestId('restore-saved').getByText(/slik-202401_0-/).waitFor({ timeout: 120000 });
  const undone = await page.getByTestId('restore-answer').innerText();
  expect(/tabel dikosongkan: 202401_0_slik_/.test(undone), `the undo does not say what it emptied: ${undone}`);
  expect(await total('202401_0') === january, 'the undo did not give January\'s F01 back');
  await noProblems(page, 'backup');
}
