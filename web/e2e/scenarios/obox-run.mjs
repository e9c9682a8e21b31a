import { createObox, expect, go, JOB_WAIT, login, noProblems, shot } from '../lib.mjs';

export const title = 'OBOX report: create, run a form, its data; LTBPR refuses a year without its December report';

export default async function (page) {
  await login(page, 'admin', 'admin');
  await go(page, '/app/obox/proses');
  const obox = await createObox(page, '2024-02-29');
  await obox.locator('input[type=radio]').check();
  await page.locator('input[data-code="cr006"]').check();
  await page.getByTestId('run-forms').click();
  await page.locator('[data-testid=run-steps] [data-code="cr006"][data-state="done"]').waitFor({ timeout: JOB_WAIT });
  // Update Data checks and changes nothing in this version: its dialog and its end say so, never green.
  await page.getByTestId('run-update').click();
  const dialog = page.getByRole('dialog');
  await dialog.getByText('tidak dihitung pada versi ini', { exact: false }).waitFor();
  await dialog.getByRole('button', { name: 'Jalankan Update Data' }).click();
  const update = page.locator('[data-testid=run-steps] [data-code="updatedata"][data-state="done"]');
  await update.waitFor({ timeout: JOB_WAIT });
  expect(await update.getAttribute('data-kind') === 'notComputed', 'Update Data ends as computed');
  expect((await update.innerText()).includes('tidak dihitung pada versi ini'), 'Update Data end does not say it changed nothing');
  expect(!(await update.innerText()).includes('✅'), 'Update Data ends with a green tick');
  await page.getByRole('tab', { name: 'Data form' }).click();
  await page.locator('main [role=grid], main [role=alert], main .mantine-Alert-root').first().waitFor();
  await shot(page, 'obox-grid.png');
  await noProblems(page, 'obox proses');
  await go(page, '/app/ltbpr/proses');
  await page.getByTestId('report-list').or(page.getByText('Belum ada laporan')).first().waitFor();
  await noProblems(page, 'ltbpr proses');
  // No December LAPBUL report for 2019: the server's refusal is shown in the dialog.
  await page.getByTestId('create-report').click();
  await page.getByRole('textbox', { name: 'Tahun' }).fill('2019');
  await page.getByTestId('create-submit').click();
  await page.getByTestId('create-error').waitFor();
  expect((await page.getByTestId('create-error').innerText()).trim() !== '', 'LTBPR refusal shows no message');
}
