import { callApi, expect, go, login, noProblems, shot } from '../lib.mjs';

export const title = 'menu and role editing: a new menu shows in the sidebar and leads to its page; a role keeps its menus';

export default async function (page) {
  await login(page, 'admin', 'admin');
  const sidebar = page.getByTestId('sidebar');
  const dialog = page.getByRole('dialog');

  // A new root menu pointing at an existing page: in the sidebar at once, and its link opens the page.
  await go(page, '/app/pengaturan/menu');
  await page.getByRole('button', { name: 'Tambah menu' }).click();
  await dialog.getByRole('textbox', { name: 'ID menu', exact: true }).fill('77');
  await dialog.getByRole('textbox', { name: 'Nama menu', exact: true }).fill('Pintasan SCV');
  // The path is picked from the app's pages.
  await dialog.getByRole('textbox', { name: /^Halaman/ }).fill('/app/scv/report');
  await page.getByRole('option', { name: /^\/app\/scv\/report/ }).click();
  await dialog.getByRole('textbox', { name: 'Urutan', exact: true }).fill('90');
  await dialog.getByRole('button', { name: 'Simpan' }).click();
  await dialog.waitFor({ state: 'hidden' });
  const entry = sidebar.locator('[data-menu-id="77"]');
  await entry.waitFor();
  expect((await entry.innerText()).includes('Pintasan SCV'), `the new menu reads ${await entry.innerText()}`);
  await entry.click();
  await page.waitForURL((u) => u.pathname === '/app/scv/report');
  await page.locator('main h2').first().waitFor();
  await noProblems(page, 'new menu');

  // Renamed, the sidebar follows; deleted after its confirmation, it leaves the sidebar.
  await go(page, '/app/pengaturan/menu');
  await page.getByRole('button', { name: 'Ubah Pintasan SCV' }).click();
  await dialog.getByRole('textbox', { name: 'Nama menu', exact: true }).fill('Pintasan Nasabah SCV');
  await dialog.getByRole('button', { name: 'Simpan' }).click();
  await dialog.waitFor({ state: 'hidden' });
  await sidebar.locator('[data-menu-id="77"]', { hasText: 'Pintasan Nasabah SCV' }).waitFor();
  await shot(page, 'menu-renamed.png');

  // A role: created, given the new menu, read back; then deleted.
  await go(page, '/app/pengaturan/role');
  await page.getByRole('button', { name: 'Tambah role' }).click();
  await dialog.getByRole('textbox', { name: 'Nama role' }).fill('AUDITOR INTERNAL');
  await dialog.getByRole('button', { name: 'Simpan' }).click();
  const row = page.getByRole('row', { name: /AUDITOR INTERNAL/ });
  await row.waitFor();
  await row.click();
  await page.getByText('Hak akses menu: AUDITOR INTERNAL').waitFor();
  await page.getByRole('checkbox', { name: '77 — Pintasan Nasabah SCV' }).check();
  const saved = page.waitForResponse((r) => r.request().method() === 'POST' && /\/api\/roles\/\d+\/permissions/.test(r.url()));
  await page.getByRole('button', { name: 'Simpan', exact: true }).click();
  // Asked first, with what changes.
  const asked = await page.getByTestId('confirm-text').textContent();
  expect(asked.includes('1 menu ditambahkan dan 0 menu dicabut'), `the confirmation reads: ${asked}`);
  await page.getByTestId('confirm-change').click();
  expect((await saved).ok(), 'saving the role\'s menus failed');
  const roles = (await callApi(page, 'GET', '/api/roles/')).json.responseData;
  const role = roles.find((r) => r.role_name === 'AUDITOR INTERNAL');
  expect(role, `the new role is not listed: ${JSON.stringify(roles)}`);
  const perms = (await callApi(page, 'GET', `/api/roles/${role.role_id}/permissions`)).json.responseData;
  expect(JSON.stringify(perms) === '["77"]', `the role's menus read ${JSON.stringify(perms)}`);
  await shot(page, 'role-permissions.png');
  await page.getByRole('button', { name: 'Hapus AUDITOR INTERNAL' }).click();
  await dialog.getByRole('button', { name: 'Hapus' }).click();
  await row.waitFor({ state: 'detached' });

  await go(page, '/app/pengaturan/menu');
  await page.getByRole('button', { name: 'Hapus Pintasan Nasabah SCV' }).click();
  await dialog.getByRole('button', { name: 'Hapus' }).click();
  await sidebar.locator('[data-menu-id="77"]').waitFor({ state: 'detached' });
  await noProblems(page, 'roles and menus');
}
