import { callApi, expect, go, login, noProblems, openLtbpr2024, shot, writePdf } from '../lib.mjs';

export const title = 'LTBPR: an added row shows at once with the report date, type and flag; labels, code pickers; deletes ask first';

const PREFIX = '202412_0';

export default async function (page) {
  await login(page, 'admin', 'admin');
  await go(page, '/app/ltbpr/proses');
  const pick = await openLtbpr2024(page, { seeded: true });
  const headers = () => page.locator('[data-testid=grid] [role=columnheader]').allInnerTexts();

  // An empty form: a row added shows at once, in the table's column order, with labels.
  await pick('E0701');
  await page.getByTestId('ltbpr-empty').waitFor();
  const cols = (await headers()).map((h) => h.trim());
  expect(JSON.stringify(cols.slice(0, 6)) === JSON.stringify(['ID', 'Flag detail', 'Kode komponen', 'Tanggal rapat', 'Jumlah peserta', 'Topik']),
    `the empty form's headers read ${JSON.stringify(cols)}`);
  await page.getByTestId('grid-add').click();
  const dialog = page.getByRole('dialog', { name: 'Tambah baris' });
  await dialog.waitFor();
  expect(await dialog.getByText('Tanggal: TTTTBBHH').count() > 0, 'the add dialog gives no date format');
  expect(await dialog.locator('[data-field=periode], [data-field=jenis], [data-field=id]').count() === 0,
    'the add dialog asks for values the report sets');
  expect(await dialog.getByRole('textbox', { name: 'Flag detail' }).inputValue() === 'D01', 'a new row starts without the form flag');
  await dialog.getByRole('textbox', { name: 'Tanggal rapat' }).fill('20241115');
  await dialog.getByRole('textbox', { name: 'Jumlah peserta' }).fill('5');
  await dialog.getByRole('textbox', { name: 'Topik' }).fill('Rapat anggaran');
  await dialog.getByTestId('row-save').click();
  await dialog.waitFor({ state: 'detached' });
  await page.locator('[data-testid=grid] [role=row][data-row-id]').first().waitFor();
  expect((await page.getByTestId('grid-total').innerText()).startsWith('1 '), 'the added row is not counted');
  expect(await page.getByTestId('ltbpr-empty').count() === 0, 'the form still reads as empty after an add');
  const after = (await headers()).map((h) => h.trim());
  expect(JSON.stringify(after) === JSON.stringify(cols), `the column order changed once the form had rows: ${JSON.stringify(after)}`);
  const saved = await callApi(page, 'GET', `/api/ltbpr/forme0701?prefixTable=${PREFIX}`);
  const row = saved.json?.[0] ?? {};
  expect(saved.json?.length === 1 && row.periode === '20241231' && row.jenis === '0' && row.flag_detail === 'D01',
    `the added row was stored as ${JSON.stringify(saved.json)}`);
  await shot(page, 'ltbpr-added-row.png');

  // A committee member's roles are picked from the code list.
  await pick('E0204');
  await page.locator('[data-testid=grid] [role=columnheader]', { hasText: 'Komite audit' }).waitFor();
  await page.getByTestId('grid-add').click();
  await dialog.waitFor();
  await dialog.getByRole('textbox', { name: 'Komite audit' }).click();
  await page.getByRole('option', { name: '01 Jika Menjabat Sebagai Ketua' }).click();
  await shot(page, 'ltbpr-code-picker.png');
  await dialog.getByRole('button', { name: 'Batal' }).click();
  await dialog.waitFor({ state: 'detached' });

  // A delete asks first and names the row, not the table.
  await pick('E0500');
  const first = page.locator('[data-testid=grid] [role=row][data-row-id="1"]');
  await first.waitFor();
  await first.getByRole('button', { name: 'Hapus baris' }).click();
  const ask = page.getByRole('dialog', { name: 'Hapus baris' });
  await ask.waitFor();
  const question = await ask.innerText();
  expect(question.includes('"Gaji" (kode 611)') && question.includes('E0500'), `the delete question reads ${question}`);
  await ask.getByRole('button', { name: 'Hapus' }).click();
  const toast = page.locator('.mantine-Notification-root').filter({ hasText: 'dihapus dari form E0500' });
  await toast.first().waitFor();
  const told = await toast.first().innerText();
  expect(!told.includes('`') && !told.includes('_pelaporan'), `the delete message names the table: ${told}`);
  await first.waitFor({ state: 'detached' });

  // An attachment is deleted only after a confirmation; the upload field is emptied.
  await pick('A0305');
  await page.locator('main input[type=file]').setInputFiles(writePdf('struktur.pdf'));
  await page.getByRole('button', { name: 'Unggah' }).click();
  await page.getByTestId('open-attachment').first().waitFor();
  expect(await page.getByRole('button', { name: 'Unggah' }).isDisabled(), 'the upload field still holds the sent file');
  await page.getByRole('button', { name: 'Hapus lampiran' }).first().click();
  const askFile = page.getByRole('dialog', { name: 'Hapus lampiran' });
  await askFile.waitFor();
  expect((await askFile.innerText()).includes('struktur.pdf'), 'the attachment delete question does not name the file');
  await askFile.getByRole('button', { name: 'Batal' }).click();
  expect(await page.getByTestId('open-attachment').count() === 1, 'a cancelled delete removed the attachment');
  await page.getByRole('button', { name: 'Hapus lampiran' }).first().click();
  await askFile.getByRole('button', { name: 'Hapus' }).click();
  await page.getByText('Belum ada lampiran.').waitFor();
  await noProblems(page, 'ltbpr edit', ['status of 404']);
}
