import { expect, go, login, noProblems, openAttachment, shot, writePdf } from '../lib.mjs';

export const title = 'LTBPR: an empty form says how data gets in; an uploaded PDF opens from its link';

export default async function (page) {
  await login(page, 'admin', 'admin');
  await go(page, '/app/ltbpr/proses');
  await page.getByTestId('create-report').click();
  await page.getByRole('textbox', { name: 'Tahun' }).fill('2024');
  await page.getByTestId('create-submit').click();
  const row = page.locator('[data-testid=report-list] [data-prefix]').filter({ hasText: '2024' }).first();
  await row.waitFor({ timeout: 90000 });
  await row.locator('input[type=radio]').check();
  // A new report's single-record form reads as an empty form, with the ways in.
  const formBox = page.getByRole('textbox', { name: 'Form', exact: true });
  await formBox.waitFor();
  const pickLtbpr = async (code) => {
    await formBox.click();
    await page.getByRole('option', { name: new RegExp(`^${code}`) }).click();
  };
  await pickLtbpr('E0201');
  await page.getByTestId('ltbpr-empty').waitFor();
  expect(!(await page.locator('main').innerText()).includes('tidak ditemukan'), 'an empty form reads as an error');
  expect(await page.getByTestId('grid-add').count() === 1, 'an empty form offers no way to add a row');
  await shot(page, 'ltbpr-empty-form.png');
  await pickLtbpr('A0305');
  await page.locator('input[type=file]').setInputFiles(writePdf('lampiran.pdf'));
  await page.getByRole('button', { name: 'Unggah' }).click();
  await page.getByTestId('open-attachment').first().waitFor();
  const seen = await openAttachment(page, page.getByTestId('open-attachment').first());
  expect(seen.type === 'application/pdf' && seen.head === '%PDF-', `the attachment opened as ${JSON.stringify(seen)}`);
  await shot(page, 'ltbpr-attachment.png');
  // An empty single-record form is answered 404 by its route; the page reads it as empty.
  await noProblems(page, 'ltbpr', ['status of 404']);
}
