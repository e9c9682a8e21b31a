import { BASE, callApi, expect, login, noProblems } from '../lib.mjs';

export const title = 'a non-administrator sees no administrator controls and is refused';

// Administration pages are not in this user's sidebar: they are reached by typing
// their address. The page either draws without its administrator controls or says
// access is refused; the reads it is refused are not the page's fault.
async function open(page, path, marker) {
  await page.goto(`${BASE}${path}`);
  await marker.or(page.getByText(/Akses ditolak/).first()).first().waitFor();
}

export default async function (page) {
  await login(page, 'staf', '12345');
  const refused403 = ['status of 403'];
  await open(page, '/app/pengaturan/role', page.locator('main h2'));
  expect(await page.getByRole('button', { name: 'Tambah role' }).count() === 0, 'role page offers Tambah role');
  await open(page, '/app/pengaturan/user', page.getByTestId('users'));
  expect(await page.getByRole('textbox', { name: /^Role / }).count() === 0, 'user page offers role changes');
  await open(page, '/app/lapbul-bpr/pengaturan', page.locator('main h2'));
  expect(await page.getByRole('button', { name: 'Simpan semua' }).count() === 0, 'mapping page offers saving');
  await open(page, '/app/sql-analyzer', page.getByTestId('admin-only'));
  expect(await page.getByTestId('sql-run').count() === 0, 'SQL Analyzer offers running to a non-administrator');
  await noProblems(page, 'non-admin pages', refused403);
  const refused = await callApi(page, 'POST', '/api/roles/', { role_name: 'peretas' });
  expect(refused.status === 403 && /^Akses ditolak/.test(refused.json.responseMessage),
    `direct call answered ${refused.status} ${JSON.stringify(refused.json)}`);
}
