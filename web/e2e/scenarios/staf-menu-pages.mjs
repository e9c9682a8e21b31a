import { BASE, expect, go, login, noProblems, shot } from '../lib.mjs';

export const title = 'a non-administrator: reporting menus in the sidebar, every page opens, no administrator control';

export default async function (page) {
  await login(page, 'staf', '12345');
  const sidebar = page.getByTestId('sidebar');
  const text = await sidebar.innerText();
  for (const t of ['Laporan Bulanan BPR', 'SLIK OJK', 'SCV LPS', 'Laporan Tahunan BPR', 'OBOX'])
    expect(text.includes(t), `the ordinary user's sidebar lacks ${t}`);
  for (const t of ['Tingkat Kesehatan', 'Pengaturan Aplikasi', 'Patch Aplikasi'])
    expect(!text.includes(t), `the ordinary user's sidebar offers ${t}`);
  // Every page the sidebar offers, each reached by its link.
  const hrefs = await sidebar.locator('a[href]').evaluateAll((els) => [...new Set(els.map((e) => e.getAttribute('href')))]);
  expect(hrefs.length >= 10, `the ordinary user's sidebar has ${hrefs.length} pages`);
  for (const h of hrefs) {
    await go(page, h);
    const main = await page.locator('main').innerText();
    expect(!main.includes('Halaman tidak ditemukan') && !main.includes('Belum tersedia'), `${h} is a dead end`);
    await noProblems(page, `staf ${h}`);
  }
  await shot(page, 'staf-sidebar.png');

  // Administration pages by their typed address: drawn without their controls, or refused.
  const refused = page.getByText(/Akses ditolak/).first();
  await page.goto(`${BASE}/app/utility/scheduler`);
  await page.getByTestId('scheduler-note').or(refused).first().waitFor();
  expect(await page.getByRole('button', { name: 'Jalankan' }).count() === 0, 'scheduler offers its run to a non-administrator');
  await page.goto(`${BASE}/app/pengaturan/database`);
  await page.getByTestId('save-config').or(refused).first().waitFor();
  const save = page.getByTestId('save-config');
  expect(await save.count() === 0 || await save.isDisabled(), 'configuration save enabled for a non-administrator');
  await page.goto(`${BASE}/app/patch-aplikasi`);
  await page.locator('main h2').first().waitFor();
  expect(await page.getByRole('button', { name: 'Jalankan patch' }).count() === 0, 'patch offered to a non-administrator');
  await shot(page, 'staf-database-config.png');
  await noProblems(page, 'staf admin pages', ['status of 403']);
}
