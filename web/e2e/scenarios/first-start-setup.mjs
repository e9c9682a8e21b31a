import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { BASE, expect, login, newPage, noProblems, runLapbulForm01, shot } from '../lib.mjs';

export const title = 'A server started without its databases shows the setup page; once saved the administrator signs in and runs Form 01 without a restart';
// tests/web/e2e.sh starts this scenario's server with database names that do not exist.
export const startsUnconfigured = true;

export default async function (page) {
  const db = process.env.E2E_DB_NAME;
  expect(!!db, 'E2E_DB_NAME names the demo bank (tests/web/e2e.sh)');
  await page.goto(`${BASE}/app`);
  // The page asks for the code the server wrote into its own folder first: a wrong one opens nothing.
  const codeFile = join(process.env.E2E_CONFIG_DIR ?? '', 'setup-code.txt');
  const codeInput = page.getByTestId('setup-code');
  await codeInput.waitFor();
  expect(await page.getByLabel('Nama pengguna').count() === 0, 'the login shows while nobody can sign in');
  expect(await page.locator('[data-section]').count() === 0, 'the settings show before the setup code');
  await codeInput.fill('ABCD-EFGH-JKLM-NPQR');
  await page.getByTestId('setup-code-next').click();
  await page.getByTestId('setup-code-answer').waitFor();
  // The refusal of the wrong code is the page's own answer.
  await noProblems(page, 'a wrong setup code', ['status of 403']);
  await codeInput.fill(readFileSync(codeFile, 'utf8').trim());
  await page.getByTestId('setup-code-next').click();
  const main = page.locator('[data-section=database_main]');
  await main.waitFor();
  await shot(page, 'setup-page.png');
  // Before the save the login could only fail: the link says so and stays here.
  await page.getByTestId('setup-to-login').click();
  await page.getByTestId('setup-login-not-yet').waitFor();
  expect(await page.getByLabel('Nama pengguna').count() === 0, 'the login shows before the databases answer');

  // A name that is not there fails its test; the bank's own passes.
  await main.getByLabel('Nama database').fill(`${db}_tidak_ada`);
  await main.getByRole('button', { name: 'Tes koneksi' }).click();
  await main.locator('[data-testid=test-answer][data-ok=false]').waitFor();
  await main.getByLabel('Nama database').fill(db);
  await main.getByRole('button', { name: 'Tes koneksi' }).click();
  await main.locator('[data-testid=test-answer][data-ok=true]').waitFor();
  const sys = page.locator('[data-section=database_sys]');
  await sys.getByLabel('Nama database').fill(`${db}_sys`);
  await sys.getByRole('button', { name: 'Tes koneksi' }).click();
  await sys.locator('[data-testid=test-answer][data-ok=true]').waitFor();
  await page.locator('[data-section=database_ckpn]').getByLabel('Nama database').fill(db);
  // The bank's name: the template's placeholder is no bank's, so it is asked for.
  expect(await page.getByTestId('setup-bank').inputValue() === '', 'the setup page offers the template bank name');
  await page.getByTestId('setup-bank').fill('PT BPR Uji Setup');
  await page.getByTestId('setup-save').click();
  await page.getByLabel('Nama pengguna').waitFor({ timeout: 60000 });
  await noProblems(page, 'setup page');

  // The same server, no restart: sign in, make a report and run Form 01.
  await login(page, 'admin', 'admin');
  await page.getByTestId('bank-name').filter({ hasText: /^PT BPR Uji Setup$/ }).waitFor();
  await runLapbulForm01(page);
  await noProblems(page, 'Form 01 after the setup');

  // Once someone can sign in, the setup page is gone and the route is the administrator's.
  const other = await newPage();
  try {
    await other.goto(`${BASE}/app`);
    await other.getByLabel('Nama pengguna').waitFor();
    const refused = await other.evaluate(async () => (await fetch('/api/config')).status);
    expect(refused === 403, `a session-less read of the configuration answered ${refused}`);
    // Opened from another machine while setup is needed, the page only says where to do it.
    await other.route('**/api/config/setup', (r) => r.fulfill({ json: { setup_needed: true, from_server: false } }));
    await other.reload();
    await other.getByTestId('setup-elsewhere').waitFor();
    expect(await other.locator('[data-section]').count() === 0, 'the settings show to another machine');
  } finally {
    await other.context().close();
  }
}
