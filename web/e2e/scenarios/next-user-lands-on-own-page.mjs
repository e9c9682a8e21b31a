import { expect, go, login, noProblems } from '../lib.mjs';

export const title = "the next user on a tab lands on his own page, not on the last page of the user who signed out";

export default async function (page) {
  await login(page, 'admin', 'admin');
  await go(page, '/app/utility/scheduler');
  await page.getByTestId('logout').click();

  // The login form is drawn on the address the administrator left.
  await page.getByLabel('Nama pengguna').fill('staf');
  await page.getByLabel('Kata sandi').fill('12345');
  await page.getByRole('button', { name: 'Masuk' }).click();
  await page.getByTestId('sidebar').locator('[data-menu-id]').first().waitFor({ timeout: 60000 });
  await page.waitForURL((u) => !u.pathname.startsWith('/app/utility'));
  await page.locator('main h2').first().waitFor();
  const main = await page.locator('main').innerText();
  expect(!/Akses ditolak|Peran Anda tidak memiliki menu ini/.test(main), `STAF's first screen is a refusal: ${main.slice(0, 200)}`);
  await noProblems(page, 'the next user after a logout');
}
