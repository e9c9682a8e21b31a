import { BASE, callApi, expect, go, login, noProblems, shot } from '../lib.mjs';

export const title = 'sign-in, sidebar and every menu page';

export default async function (page) {
  await login(page, 'admin', 'admin');
  const menus = (await callApi(page, 'GET', '/api/menus/')).json.responseData;
  const mine = new Set((await callApi(page, 'GET', '/api/auth/my-menus?roleId=1')).json.responseData);
  const active = menus.filter((m) => Number(m.aktif) === 1 && mine.has(m.menu_id));
  const roots = active.filter((m) => !m.parent_id || !active.some((p) => p.menu_id === m.parent_id));
  const sidebar = page.getByTestId('sidebar');
  const shown = await sidebar.locator('[data-menu-id]').evaluateAll((els) => els.map((e) => e.getAttribute('data-menu-id')));
  // Menus of modules this version does not carry (TKS, SLIK settings) are left out.
  const missing = new Set(['/app/tks', '/app/slik/pengaturan']);
  for (const r of roots.filter((x) => !missing.has(x.path))) expect(shown.includes(r.menu_id), `sidebar lacks menu ${r.menu_id}`);
  for (const m of active.filter((x) => missing.has(x.path))) expect(!shown.includes(m.menu_id), `sidebar offers ${m.menu_id} (${m.path})`);
  // The administration pages without a menu row of their own are reachable by clicking.
  await sidebar.locator('[data-menu-id="99"]').click();
  for (const t of ['Parameter Sistem', 'Log Sistem', 'Audit Penyesuaian', 'Konfigurasi Database'])
    expect(await sidebar.getByText(t, { exact: true }).count() === 1, `sidebar lacks ${t}`);
  await sidebar.getByText('Log Sistem', { exact: true }).click();
  await page.waitForURL(/\/app\/pengaturan\/log$/);
  await shot(page, 'admin-sidebar.png');
  expect(await page.getByTestId('bank-name').innerText() !== '', 'header shows no bank name');

  // Every page the sidebar offers, each reached by its link; every active menu with a page is among them.
  const hrefs = await sidebar.locator('a[href]').evaluateAll((els) => [...new Set(els.map((e) => e.getAttribute('href')))]);
  for (const m of active.filter((x) => x.path && !missing.has(x.path)))
    expect(hrefs.includes(m.path) || shown.includes(m.menu_id), `sidebar has no link to ${m.path}`);
  for (const h of hrefs) {
    await go(page, h);
    const text = await page.locator('main').innerText();
    expect(!text.includes('Halaman tidak ditemukan'), `${h} has no page`);
    await noProblems(page, h);
  }
  // A typed address of a module this version does not carry.
  await page.goto(`${BASE}/app/slik/pengaturan`);
  await page.getByTestId('not-available').waitFor();
}
