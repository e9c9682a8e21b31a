import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { BASE, expect, login, noProblems } from '../lib.mjs';

export const title = 'The SQL console runs on an account of its own; one holding more than it may runs nothing and the page lists the statements that set it right';

// As the bank's database administrator would, on the test server.
function asDatabaseAdministrator(sql) {
  execFileSync('mariadb', ['-h', process.env.TARVIK_TEST_DB_HOST, '-P', process.env.TARVIK_TEST_DB_PORT,
    '-u', process.env.TARVIK_TEST_DB_USER ?? 'root', '-N', '-e', sql], { encoding: 'utf8' });
}

async function run(page, sql) {
  await page.getByTestId('sql-query').fill(sql);
  await page.getByTestId('sql-run').click();
  await page.getByTestId('sql-message').or(page.getByTestId('sql-error')).first().waitFor();
}

export default async function (page) {
  const config = JSON.parse(readFileSync(join(process.env.E2E_CONFIG_DIR ?? '', 'config.json'), 'utf8'));
  const account = `'${config.sql_console.user}'@'localhost'`;
  await login(page, 'admin', 'admin');
  await page.goto(`${BASE}/app/sql-analyzer`);
  await page.getByTestId('sql-query').waitFor();
  expect(await page.getByTestId('console-account').count() === 0, 'the notice shows while the account works');
  await run(page, 'SELECT COUNT(*) AS n FROM nasabah');
  expect(await page.getByTestId('sql-result').count() === 1, 'the console reads the bank');
  await noProblems(page, 'console');

  // What the server refuses anyway is said at once; only a change it would run is asked about.
  await page.getByTestId('sql-query').fill('GRANT ALL ON *.* TO x');
  await page.getByTestId('sql-run').click();
  const said = await page.getByTestId('sql-error').innerText();
  expect(said.includes('Perintah jenis GRANT tidak diizinkan di konsol SQL'), `the refusal is not said: ${said}`);
  expect(await page.getByTestId('confirm-change').count() === 0, 'the page asked before a refusal');
  await page.getByTestId('sql-query').fill('DELETE FROM nasabah WHERE 1 = 0');
  await page.getByTestId('sql-run').click();
  await page.getByTestId('confirm-change').waitFor();
  await page.getByRole('button', { name: 'Batal' }).click();
  await page.getByTestId('confirm-change').waitFor({ state: 'detached' });

  asDatabaseAdministrator(`GRANT FILE ON *.* TO ${account}`);
  try {
    await page.reload();
    const notice = page.getByTestId('console-account');
    await notice.waitFor();
    const text = await notice.innerText();
    expect(text.includes('hak server FILE'), `the notice names what to take back: ${text}`);
    const statements = await page.getByTestId('console-account-statements').innerText();
    expect(statements.includes(`REVOKE ALL PRIVILEGES, GRANT OPTION FROM ${account}`), statements);
    await run(page, 'SELECT 1 AS a');
    const refused = await page.getByTestId('sql-error').innerText();
    expect(refused.includes('memegang hak yang tidak diizinkan'), refused);
  } finally {
    asDatabaseAdministrator(`REVOKE FILE ON *.* FROM ${account}`);
  }
  await page.getByRole('button', { name: 'Periksa lagi' }).click();
  await page.getByTestId('console-account').waitFor({ state: 'detached' });
  await run(page, 'SELECT 1 AS a');
  expect(await page.getByTestId('sql-result').count() === 1, 'the console runs again');
  await noProblems(page, 'console after the account was set right');
}
