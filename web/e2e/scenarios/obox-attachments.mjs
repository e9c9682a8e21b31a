import { createObox, expect, go, gridTotal, login, noProblems, openAttachment, shot, writePdf } from '../lib.mjs';

export const title = 'OBOX: the entry book grid; an attachment uploaded to a reference opens from its link';

export default async function (page) {
  await login(page, 'admin', 'admin');
  // The entry book is the core bank's own table: the demo bank's rows show.
  await go(page, '/app/obox/entry-buku');
  expect(await gridTotal(page) > 0, 'the entry book grid is empty');
  await shot(page, 'obox-entry-buku.png');
  await noProblems(page, 'entry buku');

  // The demo bank's OBOX month.
  await go(page, '/app/obox/proses');
  const report = await createObox(page, '2025-01-31');
  await report.locator('input[type=radio]').check();
  await page.getByRole('tab', { name: 'Lampiran' }).click();
  await page.getByRole('textbox', { name: 'No. referensi' }).fill('REF-001');
  await page.getByText('Belum ada lampiran.').waitFor();
  await page.getByRole('textbox', { name: 'Nama lampiran' }).fill('Akta pendirian');
  await page.locator('main input[type=file]').setInputFiles(writePdf('akta.pdf'));
  await page.getByRole('button', { name: 'Unggah' }).click();
  const link = page.getByTestId('open-attachment').first();
  await link.waitFor();
  expect((await page.getByRole('row', { name: /Akta pendirian/ }).count()) === 1, 'the attachment is not listed under its name');
  const seen = await openAttachment(page, link);
  expect(seen.head === '%PDF-', `the attachment opened as ${JSON.stringify(seen)}`);
  await shot(page, 'obox-attachment.png');
  await noProblems(page, 'obox attachments');
}
