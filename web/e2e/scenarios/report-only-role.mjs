import { callApi, expect, go, login, noProblems, PERIODE, shot } from '../lib.mjs';

export const title = 'a role of LAPBUL Report and Backup Data: no Proses action anywhere, no refusal on any page it opens, no whole-database backup';

// The buttons and tabs of the other menus' routes: creating, computing, stopping,
// deleting and importing reports.
const PROSES = /Proses|Buat laporan|Hitung|Jalankan|Hentikan|Hapus laporan|Duplikasi|^Impor|Muat berkas teks/;

async function noProsesAction(page, where) {
  const main = page.locator('main');
  for (const role of ['button', 'tab', 'link']) {
    const names = await main.getByRole(role).allInnerTexts();
    const found = names.filter((n) => PROSES.test(n.trim()));
    expect(found.length === 0, `${where} offers ${found.join(', ')}`);
  }
}

export default async function (page) {
  // The administrator makes the role, gives it to the demo clerk and leaves a report.
  await login(page, 'admin', 'admin');
  const made = await callApi(page, 'POST', '/api/roles/', { role_name: 'PELAPOR LAPBUL', keterangan: 'Report saja' });
  expect(made.status === 200, `role not made: ${JSON.stringify(made.json)}`);
  const role = (await callApi(page, 'GET', '/api/roles/')).json.responseData.find((r) => r.role_name === 'PELAPOR LAPBUL');
  const granted = await callApi(page, 'POST', `/api/roles/${role.role_id}/permissions`, { menu_ids: ['1', '2', '2-3', '99', '99-3'] });
  expect(granted.status === 200, `menus not granted: ${JSON.stringify(granted.json)}`);
  const staf = (await callApi(page, 'GET', '/api/users/')).json.responseData.find((u) => u.user_name.toLowerCase() === 'staf');
  const moved = await callApi(page, 'PUT', `/api/users/${staf.user_id}`, { role_id: role.role_id });
  expect(moved.status === 200, `role not given: ${JSON.stringify(moved.json)}`);
  const created = await callApi(page, 'POST', '/api/lapbul/create-laporan',
    { kode_laporan: 'LAPBUL', tahun: Number(PERIODE.slice(0, 4)), bulan: Number(PERIODE.slice(4)), dibuat_oleh: 'admin' });
  expect(created.json?.responseCode === '00', `report not made: ${JSON.stringify(created.json)}`);
  await page.getByTestId('logout').click();
  await page.getByRole('button', { name: 'Masuk' }).waitFor();

  await login(page, 'staf', '12345');
  const sidebar = page.getByTestId('sidebar');
  expect(!/Proses/.test(await sidebar.innerText()), 'the sidebar offers a Proses menu');
  const hrefs = await sidebar.locator('a[href]').evaluateAll((els) => [...new Set(els.map((e) => e.getAttribute('href')))]);
  expect(hrefs.includes('/app/lapbul-bpr/report'), `the sidebar lacks the report: ${hrefs.join(', ')}`);
  for (const h of hrefs) {
    await go(page, h);
    await noProsesAction(page, h);
    await noProblems(page, `report-only ${h}`);
  }

  // The report page, tab by tab: its grid, summary, checks and downloads answer
  // (the report is not computed yet: its forms are empty).
  await go(page, '/app/lapbul-bpr/report');
  await page.getByRole('textbox', { name: 'Laporan' }).click();
  await page.getByRole('option', { name: /^LAPBUL Februari 2024/ }).click();
  await page.locator('main').getByRole('tab').first().waitFor();
  const tabs = await page.locator('main').getByRole('tab').allInnerTexts();
  for (const t of tabs) {
    await page.locator('main').getByRole('tab', { name: t }).click();
    await noProsesAction(page, `report tab ${t}`);
    await noProblems(page, `report tab ${t}`);
  }
  await shot(page, 'report-only-downloads.png');
  // Backup Data offers the reports' backups, not the administrator's whole database.
  await go(page, '/app/backup');
  await page.getByTestId('backup-type').click();
  await page.getByRole('option', { name: 'SLIK OJK' }).waitFor();
  expect(await page.getByRole('option', { name: 'Seluruh database pelaporan' }).count() === 0,
    'the whole reporting database offered to a non-administrator');
  await page.keyboard.press('Escape');
  // A page of another menu, typed: refused by the page itself, not by its reads.
  await page.goto(`${page.url().split('/app')[0]}/app/lapbul-bpr/proses`);
  await page.getByTestId('access-denied').waitFor();
  await noProblems(page, 'report-only typed Proses');
}
