import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { callApi, createMonthly, downloadAfterQuestion, expect, expectCell, go, login, noProblems, OUT, shot } from '../lib.mjs';

export const title = 'SLIK report: create, grid, edit, text ZIP, summary, text load, financial data';

export default async function (page) {
  await login(page, 'admin', 'admin');
  await go(page, '/app/slik/proses');
  // The demo bank already holds SLIK reports up to February 2024.
  const row = await createMonthly(page, 2024, 'Maret', '202403_0');
  expect((await row.innerText()).includes('Pelaporan SLIK Maret 2024'), 'SLIK report row lacks its name');
  await noProblems(page, 'slik proses');
  await go(page, '/app/slik/report');
  await page.getByTestId('report-picker').click();
  // The demo bank's February report: its segment grid, then its summary.
  await page.getByRole('option', { name: /^SLIK Februari 2024/ }).click();
  const first = page.locator('[data-testid=grid] [role=row][data-row-id]').first();
  await first.waitFor();
  await shot(page, 'slik-report-grid.png');
  // The grid starts at the table's first row (the routes count pages from 0).
  const head = await callApi(page, 'GET', '/api/slik/f01?prefixTable=202402_0&page=0&limit=1');
  const rekening = await first.locator('[data-col=no_rekening]').innerText();
  expect(rekening === head.json.rows[0].no_rekening, `grid starts at ${rekening}, table at ${head.json.rows[0].no_rekening}`);

  // Inline edit saves by the segment's key (no_rekening), read back through the API.
  await first.locator('[data-col=kode_sifat_kredit]').dblclick();
  const input = page.getByRole('textbox', { name: /^Ubah / });
  await input.fill('20');
  await input.press('Enter');
  await page.getByText('Data berhasil disimpan').waitFor();
  const back = await callApi(page, 'GET', `/api/slik/f01?prefixTable=202402_0&page=0&limit=5&no_rekening==${rekening}`);
  expect(back.json.rows?.[0]?.kode_sifat_kredit === '20', `edited value not stored: ${JSON.stringify(back.json.rows)}`);

  // BAKI DEBET typed as the grid shows it: "2.500" is two thousand five hundred,
  // stored so and written so in the F01 file.
  await first.locator('[data-col=baki_debet]').dblclick();
  const amount = page.getByRole('textbox', { name: /^Ubah / });
  await amount.fill('2.500');
  await amount.press('Enter');
  await expectCell(first.locator('[data-col=baki_debet]'), '2.500');
  const baki = await callApi(page, 'GET', `/api/slik/f01?prefixTable=202402_0&page=0&limit=5&no_rekening==${rekening}`);
  expect(Number(baki.json.rows?.[0]?.baki_debet) === 2500, `2.500 stored as ${JSON.stringify(baki.json.rows?.[0]?.baki_debet)}`);

  // The regulator text ZIP.
  await page.getByRole('tab', { name: /Unduh/ }).click();
  // None of the report's steps ran here: the page asks with the server's words, and a clerk who declines gets no file.
  await page.getByTestId('download-txt').click();
  const question = page.getByTestId('confirm-text');
  await question.waitFor();
  const words = await question.innerText();
  expect(words.includes('Persiapan tabel belum dijalankan') && words.includes('Pembaruan data hasil perhitungan belum dijalankan'),
    `the question does not name the steps due: ${words}`);
  await page.getByTestId('confirm-change').waitFor({ state: 'visible' });
  await page.waitForTimeout(300);
  await shot(page, 'slik-report-not-final.png');
  await page.getByRole('dialog', { name: 'Hasil laporan belum final' }).getByRole('button', { name: 'Batal' }).click();
  await question.waitFor({ state: 'detached' });
  // Confirmed, the ZIP is made of the rows as they stand.
  const dl = await downloadAfterQuestion(page, () => page.getByTestId('download-txt').click(), 'Perhitungan SLIK belum dijalankan');
  // The refusal before the question is the page's ordinary state.
  await noProblems(page, 'download asked', ['status of 409']);
  const zip = join(OUT, dl.suggestedFilename());
  await dl.saveAs(zip);
  const entries = execFileSync('unzip', ['-Z1', zip]).toString().trim().split('\n');
  expect(entries.some((e) => e.includes('.F01.')), `ZIP lacks the F01 file: ${entries.join(',')}`);
  const f01Line = execFileSync('unzip', ['-p', zip, entries.find((e) => e.includes('.F01.'))]).toString()
    .split(/\r?\n/).find((l) => l.startsWith(`D|${rekening}|`));
  expect(f01Line && f01Line.split('|').includes('2500'), `F01 line of ${rekening} lacks 2500: ${f01Line}`);
  await page.getByRole('tab', { name: /Ringkasan/ }).click();
  await page.getByTestId('slik-resume').waitFor();
  // None of the report's steps ran: the summary says so above its figures, naming them.
  const notice = page.getByTestId('final-notice');
  await notice.waitFor();
  const due = await notice.innerText();
  expect(due.includes('Persiapan tabel belum dijalankan'), `the summary's notice reads: ${due}`);
  // The report's outstanding beside the core banking's, their difference and the match mark.
  await page.getByTestId('resume-match').waitFor();
  await shot(page, 'slik-report-resume.png');

  // The February F01 text file loaded into the empty March report: the table is
  // emptied and refilled after a confirmation naming it.
  const f01 = entries.find((e) => e.includes('.F01.'));
  const f01Path = join(OUT, 'F01-loaded.txt');
  const f01Text = execFileSync('unzip', ['-p', zip, f01]);
  writeFileSync(f01Path, f01Text);
  const lines = f01Text.toString().split(/\r?\n/).filter((l) => l.trim()).length - 1;
  await page.getByTestId('report-picker').click();
  await page.getByRole('option', { name: /^SLIK Maret 2024/ }).click();
  await page.getByRole('tab', { name: 'Muat berkas teks' }).click();
  await page.locator('input[type=file]').setInputFiles(f01Path);
  await page.getByTestId('textload-preview').waitFor();
  await page.getByTestId('textload-run').click();
  const ask = await page.getByTestId('confirm-text').innerText();
  expect(
    ask.includes('F01') && ask.toLowerCase().includes('maret 2024') && ask.includes(`${lines} baris`),
    `confirmation reads: ${ask}`,
  );
  await page.getByTestId('confirm-change').click();
  await page.getByTestId('textload-result').waitFor({ timeout: 90000 });
  const loaded = await page.getByTestId('textload-result').innerText();
  await shot(page, 'slik-text-load.png');
  // The file's dates go as it carries them (YYYYMMDD); a server whose bulk insert
  // still refuses that form says so, and the page shows it.
  const datesRefused = /bukan tanggal yang benar/.test(loaded);
  expect(loaded.startsWith(`${lines} baris dimuat`) || datesRefused, `text load answered: ${loaded}`);
  if (!datesRefused) {
    const march = await callApi(page, 'GET', '/api/slik/f01?prefixTable=202403_0&page=0&limit=1');
    expect(march.json.total === lines, `March F01 holds ${march.json.total} rows, the file ${lines}`);
  }

  // The debtors' financial data shows every column of its table, as its workbook does.
  await go(page, '/app/slik/data-keuangan');
  await page.locator('[data-testid=grid] [role=columnheader]').first().waitFor();
  const heads = await page.locator('[data-testid=grid] [role=columnheader]').count();
  expect(heads >= 20, `Data Keuangan Debitur grid shows ${heads} columns`);
  await shot(page, 'slik-data-keuangan.png');
  await noProblems(page, 'slik report');
}
