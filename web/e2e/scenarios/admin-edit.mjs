import { BASE, callApi, expect, go, login, newPage, noProblems, shot } from '../lib.mjs';

export const title = 'Tabs and roles: a new tab joins the session; a role change asks first and its user is told; the last administrator is refused before any question; menu paths and parameter values are checked';

export default async function (page) {
  await login(page, 'admin', 'admin');

  // A second tab of the same browser joins the session; the token stays out of
  // localStorage and cookies.
  const tab = await page.context().newPage();
  await tab.goto(`${BASE}/app`);
  await tab.getByTestId('sidebar').locator('[data-menu-id]').first().waitFor();
  const kept = await tab.evaluate(() => JSON.stringify(localStorage) + document.cookie);
  const token = await page.evaluate(() => JSON.parse(sessionStorage.getItem('tarvik.session') ?? '{}').token);
  expect(token && !kept.includes(token), 'the token was put where other scripts or the disk keep it');
  await tab.close();

  // A parameter with a known set is picked from it; another value is refused.
  await go(page, '/app/pengaturan/parameter');
  await page.getByRole('button', { name: 'Tambah' }).click();
  const keyDialog = page.getByRole('dialog', { name: 'Parameter baru' });
  await keyDialog.getByRole('textbox', { name: 'Nama (KEYNAME)' }).fill('LBI_METODE_PERHITUNGAN');
  await keyDialog.getByRole('button', { name: 'Simpan' }).click();
  const valueDialog = page.getByRole('dialog', { name: 'LBI_METODE_PERHITUNGAN' });
  await valueDialog.getByRole('textbox').first().click();
  for (const v of ['RE Folder', 'RE Gabung', 'History']) await page.getByRole('option', { name: v, exact: true }).waitFor();
  await shot(page, 'parameter-choices.png');
  await page.getByRole('option', { name: 'RE Gabung', exact: true }).click();
  await valueDialog.getByRole('button', { name: 'Simpan' }).click();
  await page.getByRole('textbox', { name: 'Cari parameter' }).fill('LBI_METODE_PERHITUNGAN');
  await page.getByRole('cell', { name: /^RE Gabung/ }).waitFor();
  const typo = await callApi(page, 'PUT', '/api/setting-parameter/LBI_METODE_PERHITUNGAN',
    { keyname: 'LBI_METODE_PERHITUNGAN', keyvalue: 'Histori salah ketik', keterangan: '' });
  expect(typo.status === 400 && /tidak dikenal/.test(typo.json?.responseMessage ?? ''), `a typo was answered ${JSON.stringify(typo)}`);

  // A menu's path is one of the pages; the server refuses another.
  await go(page, '/app/pengaturan/menu');
  await page.getByRole('button', { name: 'Tambah menu' }).click();
  const form = page.getByRole('dialog', { name: 'Menu baru' });
  await form.getByRole('textbox', { name: /Halaman/ }).click();
  await page.getByRole('option', { name: /^\/app\/slik\/proses/ }).waitFor();
  await page.keyboard.press('Escape');
  // A path typed that no page has is refused in the form, not saved as an empty group.
  await form.getByRole('textbox', { name: 'ID menu', exact: true }).fill('991');
  await form.getByRole('textbox', { name: 'Nama menu', exact: true }).fill('Salah ketik');
  await form.getByRole('textbox', { name: /Halaman/ }).fill('/app/slik/salah');
  await form.getByRole('textbox', { name: 'Nama menu', exact: true }).click();
  await form.getByRole('button', { name: 'Simpan' }).click();
  const typedPath = form.getByRole('alert');
  await typedPath.waitFor();
  expect((await typedPath.innerText()).includes('/app/slik/salah tidak memiliki halaman'), `the typed path was answered ${await typedPath.innerText()}`);
  expect(await form.isVisible(), 'the form closed as if the menu were saved');
  await form.getByRole('button', { name: 'Batal' }).click();
  const bad = await callApi(page, 'POST', '/api/menus/', { menu_id: '990', menu_name: 'Salah', path: '/app/slik/salah', aktif: 1 });
  expect(bad.status === 400 && /tidak memiliki halaman/.test(bad.json?.responseMessage ?? ''), `a path without a page was answered ${JSON.stringify(bad)}`);

  // A role change asks first; the clerk signed in elsewhere is told why the session ended.
  const clerk = await newPage();
  await login(clerk, 'STAF', '12345');
  await go(page, '/app/pengaturan/user');
  await page.getByTestId('no-role-note').waitFor();
  const role = page.getByRole('textbox', { name: 'Role STAF' });
  // The field shows its role's name once the roles are loaded too; before that it is empty.
  await page.waitForFunction(() => document.querySelector('input[aria-label="Role STAF"]')?.value, null, { timeout: 30000 });
  const before = await role.inputValue();
  await role.click();
  await page.getByRole('option', { name: /^Tanpa role/ }).click();
  const ask = page.getByRole('dialog', { name: 'Ubah role user' });
  await ask.waitFor();
  expect((await ask.innerText()).includes('tidak melihat menu'), 'the role question does not say what no role means');
  await ask.getByRole('button', { name: 'Batal' }).click();
  await ask.waitFor({ state: 'hidden' });
  expect(await role.inputValue() === before, 'a cancelled role change was applied');
  await role.click();
  await page.getByRole('option', { name: /^Tanpa role/ }).click();
  await ask.getByRole('button', { name: 'Ubah role' }).click();
  await page.locator('.mantine-Notification-root').filter({ hasText: 'Role user berhasil diperbarui' }).first().waitFor();
  await shot(page, 'users-role-changed.png');

  // The last administrator: the refusal is said instead of a question, and the role stays.
  const mine = page.getByRole('textbox', { name: 'Role ADMIN' });
  const adminBefore = await mine.inputValue();
  await mine.click();
  await page.getByRole('option').filter({ hasNotText: adminBefore }).first().click();
  const refused = page.getByTestId('role-refused');
  await refused.waitFor();
  expect((await refused.innerText()).includes('satu-satunya administrator'), `the refusal reads ${await refused.innerText()}`);
  expect(await page.getByRole('dialog', { name: 'Ubah role user' }).count() === 0, 'the last administrator was asked about a refused change');
  await shot(page, 'last-administrator-refused.png');
  await page.keyboard.press('Escape');
  await refused.waitFor({ state: 'hidden' });
  expect(await mine.inputValue() === adminBefore, 'the last administrator\'s role changed on the page');

  // The clerk's next read (here the sidebar's, on a reload) meets the ended session.
  await clerk.reload();
  const told = clerk.getByTestId('login-error');
  await told.waitFor();
  expect((await told.innerText()).includes('Role Anda dicabut'), `the clerk was told: ${await told.innerText()}`);
  await shot(clerk, 'clerk-told.png');
  await clerk.context().close();
  // The two refusals above are answered 400 on purpose.
  await noProblems(page, 'admin edit', ['status of 400']);
}
