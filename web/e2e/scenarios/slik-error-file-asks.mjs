import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { callApi, expect, go, login, noProblems, OUT, shot } from '../lib.mjs';

export const title = 'SLIK error file: one of another month is refused, one that clears flags or comes from another bank asks first';

export default async function (page) {
  await login(page, 'admin', 'admin');
  const flagged = async () =>
    (await callApi(page, 'GET', '/api/slik/f01?prefixTable=202402_0&page=0&limit=1&status_kirim==1')).json.total;
  const head = await callApi(page, 'GET', '/api/slik/f01?prefixTable=202402_0&page=0&limit=1');
  const rekening = head.json.rows[0].no_rekening;
  const rows = head.json.total;
  const before = await flagged();
  expect(before > 1, `February's F01 has ${before} rows to send`);

  await go(page, '/app/slik/report');
  await page.getByTestId('report-picker').click();
  await page.getByRole('option', { name: /^SLIK Februari 2024/ }).click();
  await page.getByRole('tab', { name: /Unduh/ }).click();
  const input = page.locator('main input[type=file]:not([accept=".xlsx"])');

  // January's file names no February row: refused, naming both months, no flag touched.
  const january = join(OUT, '0103.000000.2024.01.F01.1.txt');
  writeFileSync(january, 'RECORD|1|REK-JANUARI-SAJA\nERROR|F01-001|x\n');
  await input.setInputFiles(january);
  await page.getByTestId('etlerr-upload').click();
  const refused = page.getByTestId('etlerr-refused');
  await refused.waitFor();
  const why = await refused.innerText();
  expect(why.includes('periode Januari 2024') && why.includes('SLIK Februari 2024'), `refusal: ${why}`);
  expect(await flagged() === before, 'a refused error file changed send flags');

  // February's file: the page says how many F01 rows lose their flag and asks.
  const february = join(OUT, '0103.000000.2024.02.F01.1.txt');
  writeFileSync(february, `RECORD|1|${rekening}\nERROR|F01-001|x\n`);
  await input.setInputFiles(february);
  await page.getByTestId('etlerr-upload').click();
  const question = page.getByTestId('confirm-text');
  await question.waitFor();
  const asked = await question.innerText();
  expect(asked.includes(`mengosongkan tanda kirim ${rows - 1} dari ${rows} baris segmen F01`), `question: ${asked}`);
  expect(asked.includes('laporan SLIK Februari 2024') && !asked.includes('202402_0'), `the question names a prefix: ${asked}`);
  await shot(page, 'etlerr-question.png');
  await page.getByRole('button', { name: 'Batal' }).click();
  await question.waitFor({ state: 'detached' });
  expect(await flagged() === before, 'a cancelled error file changed send flags');
  await page.getByTestId('etlerr-upload').click();
  await page.getByTestId('confirm-change').click();
  await page.getByTestId('etlerr-list').waitFor();
  expect(await flagged() === 1, 'the confirmed error file did not leave its one record flagged');

  // A file of another bank asks, naming both codes, and a cancel changes nothing.
  const otherBank = join(OUT, '0103.123456.2024.02.F01.1.txt');
  writeFileSync(otherBank, `RECORD|1|${rekening}\nERROR|F01-001|x\n`);
  await input.setInputFiles(otherBank);
  await page.getByTestId('etlerr-upload').click();
  await question.waitFor();
  const bank = await question.innerText();
  expect(/berkas ini untuk bank 123456, laporan ini bank \d{6}/.test(bank), `another bank's question: ${bank}`);
  await page.getByRole('button', { name: 'Batal' }).click();
  await question.waitFor({ state: 'detached' });
  expect(await flagged() === 1, 'a cancelled error file of another bank changed send flags');

  // "Terapkan ke semua segmen" names the segments before it changes them.
  await page.getByRole('tab', { name: /Ringkasan/ }).click();
  await page.getByTestId('status-kirim-all').click();
  const all = await page.getByTestId('confirm-text').innerText();
  expect(all.includes('F01') && all.includes('D01'), `apply-to-all question: ${all}`);
  await page.getByRole('button', { name: 'Batal' }).click();
  expect(await flagged() === 1, 'a cancelled apply-to-all changed send flags');
  // The refusal of January's file is the one failed request the page meant.
  await noProblems(page, 'slik error file', ['status of 400']);
}
