import { expect, go, login, noProblems, openAttachment, openLtbpr2024, shot, writePdf } from '../lib.mjs';

export const title = 'LTBPR: an empty form says how data gets in; an uploaded PDF opens from its link';

export default async function (page) {
  await login(page, 'admin', 'admin');
  await go(page, '/app/ltbpr/proses');
  // A new report's single-record form reads as an empty form, with the ways in.
  const pickLtbpr = await openLtbpr2024(page);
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
