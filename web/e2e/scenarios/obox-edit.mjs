import { createObox, expect, go, login, noProblems, shot, writePdf } from '../lib.mjs';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';

export const title = 'OBOX: an unsaved mapping edit is not dropped unasked; an upload form is emptied after each attempt; deletes ask first';

export default async function (page) {
  await login(page, 'admin', 'admin');
  await go(page, '/app/obox/pengaturan');
  const kode = page.getByRole('textbox', { name: 'Kode perkiraan' }).first();
  await kode.waitFor();
  const dirty = page.getByTestId('mapping-dirty');
  await kode.fill(`${await kode.inputValue()}9`);
  expect((await dirty.innerText()).startsWith('1 baris'), `the unsaved edit is not shown: ${await dirty.innerText()}`);

  // A tab switch asks; "Kembali" keeps the edit, "Buang perubahan" drops it.
  await page.getByRole('tab', { name: 'OP001-A' }).click();
  const ask = page.getByRole('dialog', { name: 'Perubahan belum disimpan' });
  await ask.waitFor();
  await shot(page, 'obox-mapping-unsaved.png');
  await ask.getByRole('button', { name: 'Kembali' }).click();
  await ask.waitFor({ state: 'detached' });
  expect((await dirty.innerText()).startsWith('1 baris'), 'going back dropped the edit');
  expect(await page.getByRole('tab', { name: 'LQ005-A' }).getAttribute('aria-selected') === 'true', 'the tab changed anyway');

  // Leaving the page by the sidebar asks too.
  await page.getByTestId('sidebar').locator('a[href="/app/obox/proses"]').first().click();
  await ask.waitFor();
  expect(new URL(page.url()).pathname === '/app/obox/pengaturan', 'the page was left before the answer');
  await ask.getByRole('button', { name: 'Buang perubahan' }).click();
  await page.waitForURL((u) => u.pathname === '/app/obox/proses');

  // Attachments: the fields are explained, emptied after a refused and an accepted upload.
  const report = await createObox(page, '2025-01-31');
  await report.locator('input[type=radio]').check();
  await page.getByRole('tab', { name: 'Lampiran' }).click();
  const ref = page.getByRole('textbox', { name: 'No. referensi' });
  await ref.fill('REF-009');
  expect(await page.getByText('Kunci baris di form').count() === 1, '"No. referensi" is not explained');
  expect(await page.getByText('PDF, JPG, Word').count() === 1, 'the accepted file types are not named');
  const nama = page.getByRole('textbox', { name: 'Nama lampiran' });
  const fileInput = page.locator('main input[type=file]');
  const exe = join(process.env.OUT_DIR ?? 'test-output', 'program.exe');
  writeFileSync(exe, 'MZ');
  await nama.fill('Akta yang salah');
  await fileInput.setInputFiles(exe);
  await page.getByRole('button', { name: 'Unggah' }).click();
  await page.locator('.mantine-Notification-root').filter({ hasText: 'Tipe file tidak diperbolehkan' }).first().waitFor();
  await page.waitForFunction((el) => el.value === '', await nama.elementHandle());
  expect(await nama.inputValue() === '', 'the refused upload left its title for the next file');
  expect(await page.getByRole('button', { name: 'Unggah' }).isDisabled(), 'the refused file is still chosen');

  await nama.fill('Akta pendirian');
  await fileInput.setInputFiles(writePdf('akta-pendirian.pdf'));
  await page.getByRole('button', { name: 'Unggah' }).click();
  await page.getByRole('row', { name: /Akta pendirian/ }).waitFor();
  expect(await nama.inputValue() === '', 'the accepted upload left its title');
  await page.getByRole('button', { name: 'Hapus lampiran' }).first().click();
  const askDelete = page.getByRole('dialog', { name: 'Hapus lampiran' });
  await askDelete.waitFor();
  const question = await askDelete.innerText();
  expect(question.includes('Akta pendirian') && question.includes('REF-009'), `the delete question reads ${question}`);
  await askDelete.getByRole('button', { name: 'Hapus' }).click();
  await page.getByText('Belum ada lampiran.').waitFor();
  await noProblems(page, 'obox edit', ['status of 400']);
}
