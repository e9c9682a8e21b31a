import { createMonthly, downloadAfterQuestion, expect, go, gridTotal, login, noProblems, shot } from '../lib.mjs';

export const title = 'SCV report: create and see it listed, the segment grid with labels and code pickers, its ZIP named by the time in WIB; SQL Analyzer runs a query';

export default async function (page) {
  await login(page, 'admin', 'admin');
  await go(page, '/app/scv/proses');
  // The demo bank carries its own SCV report; this period is not one of its.
  const row = await createMonthly(page, 2023, 'Juni', '202306_0');
  const name = await row.innerText();
  expect(name.includes('Pelaporan Rutin Periode Bulanan Juni 2023'), `SCV row reads ${name}`);
  // Its creation time is the server's clock, shown in Asia/Jakarta.
  expect(/\d{2}:\d{2} WIB/.test(name), `the creation time reads ${name}`);
  await noProblems(page, 'scv proses');

  // The demo bank's own SCV report shows its customers in the segment grid.
  await go(page, '/app/scv/report');
  await page.getByTestId('report-picker').click();
  await page.getByRole('option', { name: /^SCV Januari 2024/ }).click();
  expect(await gridTotal(page) > 0, 'SCV nasabah grid is empty');
  // None of its forms ran: the page says so above the figures, naming them.
  const notice = page.getByTestId('final-notice');
  await notice.waitFor();
  const due = await notice.innerText();
  expect(due.includes('Data Nasabah (DN) belum dijalankan'), `the report's notice reads: ${due}`);
  await shot(page, 'scv-report-grid.png');

  // Coded columns read "kode deskripsi" under their labels and are edited with a picker of the code table.
  const jenisId = page.locator('[data-testid=grid] [role=row][data-row-id] [data-col=jenis_id]').first();
  await page.locator('[data-testid=grid] [role=columnheader]', { hasText: 'Kota/kabupaten' }).waitFor();
  expect(await jenisId.innerText() === 'KTP Kartu Tanda Penduduk', `the identity type reads ${await jenisId.innerText()}`);
  await jenisId.dblclick();
  await page.getByRole('option', { name: 'PAS Paspor' }).click();
  await page.locator('[data-testid=grid] [role=row][data-row-id] [data-col=jenis_id]', { hasText: 'PAS Paspor' }).first().waitFor();
  await page.getByTestId('grid-add').click();
  const dialog = page.getByRole('dialog', { name: 'Tambah baris' });
  await dialog.waitFor();
  expect(await dialog.getByText('Tanggal: TTTTBBHH').count() > 0, 'the add dialog gives no date format');
  await dialog.getByRole('textbox', { name: 'Kota/kabupaten' }).click();
  await shot(page, 'scv-report-add.png');
  await page.getByRole('option', { name: '0191', exact: true }).click();
  await dialog.getByRole('button', { name: 'Batal' }).click();
  await dialog.waitFor({ state: 'detached' });
  await noProblems(page, 'scv report');

  // The text files' ZIP carries the time in Asia/Jakarta and says so, whatever the server machine's zone.
  await page.getByRole('tab', { name: /Unduh/ }).click();
  // None of the report's forms ran here: the page asks first, naming them.
  const dl = await downloadAfterQuestion(page, () => page.getByTestId('download-txt').click(),
    'Data Nasabah (DN) belum dijalankan');
  // The refusal before the question is the page's ordinary state.
  await noProblems(page, 'download asked', ['status of 409']);
  const zipName = dl.suggestedFilename();
  const stamp = /^SCV_202401_(\d{4})(\d{2})(\d{2})_(\d{2})(\d{2})(\d{2})WIB\.zip$/.exec(zipName);
  expect(stamp, `the ZIP is named ${zipName}`);
  const [y, mo, d, h, mi, s] = stamp.slice(1).map(Number);
  const utc = Date.UTC(y, mo - 1, d, h - 7, mi, s);
  expect(Math.abs(utc - Date.now()) < 15 * 60 * 1000, `the ZIP's time ${zipName} is not now in WIB (${new Date().toISOString()})`);

  await go(page, '/app/sql-analyzer');
  await page.getByTestId('sql-query').fill('select 1 as a');
  await page.getByTestId('sql-run').click();
  const a = page.locator('[data-testid=sql-result] [data-col=a]').first();
  await a.waitFor();
  expect(await a.innerText() === '1', `select 1 as a shows ${await a.innerText()}`);
  expect((await page.getByTestId('sql-history').innerText()).includes('select 1 as a'), 'history lacks the statement');
  await noProblems(page, 'sql analyzer');
}
