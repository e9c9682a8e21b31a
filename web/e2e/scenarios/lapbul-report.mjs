import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { callApi, Check, downloadAfterQuestion, expect, expectCell, go, gridTotal, JOB_WAIT, login, noProblems, OUT, PERIODE, PREFIX, runLapbulForm01, shot } from '../lib.mjs';

export const title = 'LAPBUL report: create, run the forms with Update Data last, VAL-01, grid, filter, sort, edit, text ZIP asked, sign out';

export default async function (page) {
  await login(page, 'admin', 'admin');
  await runLapbulForm01(page);
  await noProblems(page, 'proses');
  // Form 01's totals are Update Data's: before it runs after Form 01, VAL-01 does not pass on them.
  const val01Of = async () => (await callApi(page, 'GET', `/api/lapbul/validasi-silang?prefixTable=${PREFIX}`))
    .json.data.items.find((i) => i.id === 'VAL-01');
  const early = await val01Of();
  expect(early && early.status === 'belum update data' && !early.is_match, `VAL-01 before Update Data: ${JSON.stringify(early)}`);
  // "Pilih semua" takes Update Data too and runs it after the forms; Form 00.16 is left out.
  await page.getByTestId('select-all').click();
  await page.locator('input[data-code="0016"]').uncheck();
  expect(await page.locator('input[data-code="updateData"]').isChecked(), 'Pilih semua leaves Update Data out');
  await page.getByTestId('run-forms').click();
  await page.getByTestId('confirm-change').click();
  const update = page.locator('[data-testid=run-steps] [data-code="updateData"]:is([data-state=done],[data-state=error],[data-state=stopped])');
  await update.waitFor({ timeout: JOB_WAIT });
  expect(await update.getAttribute('data-state') === 'done', `Update Data ended ${await update.getAttribute('data-state')}`);
  // The page says when Update Data last ran.
  await page.getByTestId('update-data-ran').or(page.getByTestId('final-notice')).first().waitFor();
  // The demo bank's books balance: the balance-sheet rule holds for its latest month.
  const val01 = await val01Of();
  expect(val01 && val01.is_match, `VAL-01 fails for ${PERIODE}: ${JSON.stringify(val01)}`);

  await go(page, '/app/lapbul-bpr/report');
  const total = await gridTotal(page);
  expect(total > 0, 'Form 01 grid is empty');
  await shot(page, 'lapbul-report-grid.png');

  // Filter by one position: every row shown carries it.
  const filter = page.locator('input[data-filter="sandi_pos"]');
  await filter.fill('=1100000000');
  await filter.press('Enter');
  await page.waitForFunction((t) => {
    const el = document.querySelector('[data-testid=grid-total]');
    return el && /\d/.test(el.textContent) && Number(el.textContent.replace(/\D/g, '')) < t;
  }, total);
  const cells = await page.locator('[data-testid=grid] [role=row][data-row-id] [data-col=sandi_pos]').allInnerTexts();
  expect(cells.length > 0 && cells.every((c) => c === '1100000000'), `filter shows other rows: ${cells.join(',')}`);
  // Cleared again, the grid shows the whole form at once (its pages come from the cache).
  const gridShows = async (what, n) => {
    await page.waitForFunction((want) => {
      const el = document.querySelector('[data-testid=grid-total]');
      const rows = document.querySelectorAll('[data-testid=grid] [role=row][data-row-id]').length;
      return el && /\d/.test(el.textContent) && rows > 0 && (want === null || Number(el.textContent.replace(/\D/g, '')) === want);
    }, n).catch(() => { throw new Check(`${what}: grid shows ${n ?? 'no'} rows`); });
  };
  await filter.fill('');
  await filter.press('Enter');
  await gridShows('filter cleared', total);
  // Form 01 -> Form 02 -> Form 01: rows each time, without a reload.
  const pickForm = async (name) => {
    await page.getByTestId('form-picker').click();
    await page.getByRole('option', { name }).click();
  };
  await pickForm(/^Form 02 /);
  await page.waitForFunction(() => /\d/.test(document.querySelector('[data-testid=grid-total]')?.textContent ?? ''));
  await pickForm(/^Form 01 Laporan Posisi/);
  await gridShows('Form 01 again', total);
  await shot(page, 'lapbul-grid-revisited.png');
  // A header click sorts by that column through the grid route: the rows shown come in descending order.
  const sortHead = page.locator('[data-sort-col="sandi_pos"]');
  await sortHead.click();
  await page.locator('[data-sort-col="sandi_pos"][aria-sort="ascending"]').waitFor();
  await sortHead.click();
  await page.locator('[data-sort-col="sandi_pos"][aria-sort="descending"]').waitFor();
  const descending = () => {
    const v = [...document.querySelectorAll('[data-testid=grid] [role=row][data-row-id] [data-col=sandi_pos]')].map((e) => e.textContent);
    return v.length > 1 && v[0] > v[v.length - 1] && v.every((x, i) => i === 0 || v[i - 1] >= x);
  };
  await page.waitForFunction(descending).catch(async () => {
    const shown = await page.locator('[data-testid=grid] [role=row][data-row-id] [data-col=sandi_pos]').allInnerTexts();
    throw new Check(`descending sort shows ${shown.slice(0, 5).join(',')}`);
  });
  await sortHead.click();
  await page.locator('[data-sort-col="sandi_pos"][aria-sort="none"]').waitFor();

  // Inline edit, then read the row back through the API.
  const first = page.locator('[data-testid=grid] [role=row][data-row-id]').first();
  const id = await first.getAttribute('data-row-id');
  await first.locator('[data-col=deskripsi]').dblclick();
  const input = page.getByRole('textbox', { name: /^Ubah / });
  await input.fill('Kas diuji lewat browser');
  await input.press('Enter');
  await page.getByText('Record berhasil disimpan').waitFor();
  const back = await callApi(page, 'GET', `/api/lapbul/form0100?prefixTable=${PREFIX}&id==${id}&limit=5&page=1&withTotal=true`);
  const saved = back.json.rows.find((r) => String(r.id) === id);
  expect(saved && saved.deskripsi === 'Kas diuji lewat browser', `edited value not stored: ${JSON.stringify(saved)}`);

  // An amount typed as the grid shows it: "1,500.25" (another convention) is
  // refused on the field with the expected form; "1.500" is one thousand five
  // hundred, stored so and written so in the regulator's file.
  const kantor = page.locator('input[data-filter="sandi_kantor"]');
  await kantor.fill('=000');
  await kantor.press('Enter');
  await filter.fill('=1100000000');
  await filter.press('Enter');
  const kas = page.locator('[data-testid=grid] [role=row][data-row-id]').first();
  await page.waitForFunction(() => {
    const rows = [...document.querySelectorAll('[data-testid=grid] [role=row][data-row-id]')];
    return rows.length > 0 && rows.every((r) => r.querySelector('[data-col=sandi_kantor]')?.textContent === '000');
  });
  const kasId = await kas.getAttribute('data-row-id');
  const typeAmount = async (text) => {
    await kas.locator('[data-col=jumlah]').dblclick();
    const box = page.getByRole('textbox', { name: /^Ubah / });
    await box.fill(text);
    await box.press('Enter');
    return box;
  };
  const refusedBox = await typeAmount('1,500.25');
  await page.getByTestId('cell-refused').waitFor();
  await page.getByText(/"1,500\.25" tidak dikenali.*contoh: 1\.500\.000,25/).waitFor();
  await refusedBox.press('Escape');
  const notSaved = await callApi(page, 'GET', `/api/lapbul/form0100?prefixTable=${PREFIX}&id==${kasId}&limit=5&page=1`);
  expect(Number(notSaved.json.rows[0].jumlah) !== 1.5, `1,500.25 was stored: ${JSON.stringify(notSaved.json.rows[0])}`);
  await typeAmount('1.500');
  await expectCell(kas.locator('[data-col=jumlah]'), '1.500');
  const typed = await callApi(page, 'GET', `/api/lapbul/form0100?prefixTable=${PREFIX}&id==${kasId}&limit=5&page=1`);
  expect(Number(typed.json.rows[0].jumlah) === 1500, `1.500 stored as ${typed.json.rows[0].jumlah}`);
  // Typed in the amount's filter, "=1.500" is the same fifteen hundred.
  const jumlah = page.locator('input[data-filter="jumlah"]');
  await jumlah.fill('=1.500');
  await jumlah.press('Enter');
  await page.waitForFunction((id) => {
    const rows = [...document.querySelectorAll('[data-testid=grid] [role=row][data-row-id]')];
    return rows.some((r) => r.getAttribute('data-row-id') === id)
      && rows.every((r) => r.querySelector('[data-col=jumlah]')?.textContent === '1.500');
  }, kasId);
  await jumlah.fill('');
  await jumlah.press('Enter');

  // The regulator text ZIP.
  await page.getByRole('tab', { name: /Unduh/ }).click();
  // Form 00.16 never ran: the page names it and asks before the ZIP.
  const dl = await downloadAfterQuestion(page, () => page.getByTestId('download-txt').click(), 'Form 00.16 belum dijalankan');
  const zip = join(OUT, dl.suggestedFilename());
  await dl.saveAs(zip);
  const entries = execFileSync('unzip', ['-Z1', zip]).toString().trim().split('\n');
  expect(entries.some((e) => e.includes('0100')), `ZIP lacks the Form 01 file: ${entries.join(',')}`);
  expect(entries.every((e) => e.endsWith('.txt')), `ZIP holds other files: ${entries.join(',')}`);
  expect(entries.some((e) => e.includes('600999')), `file names lack the bank code: ${entries[0]}`);
  const form01 = execFileSync('unzip', ['-p', zip, entries.find((e) => e.includes('-0100-'))]).toString();
  expect(form01.split(/\r?\n/).includes('D01|000|1100000000|1500'), `Form 01 file lacks the typed 1.500: ${form01.slice(0, 300)}`);
  // The refusal the page read as its question.
  await noProblems(page, 'report', ['status of 409']);

  await page.getByTestId('logout').click();
  await page.getByRole('button', { name: 'Masuk' }).waitFor();
  const after = await page.evaluate(() => sessionStorage.getItem('tarvik.session'));
  expect(after === null, 'session kept after logout');
}
