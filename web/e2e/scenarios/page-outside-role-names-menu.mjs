import { BASE, callApi, expect, noProblems, roleOfMenus, shot } from '../lib.mjs';

export const title = 'a page typed outside the role names the menu that opens it, as the API names it';

// Each page typed, and a route its page calls: the page names the same menus as
// the server's refusal of that route.
const PAGES = [
  { path: '/app/lapbul-bpr/proses', route: ['POST', '/api/lapbul/create-laporan', {}] },
  { path: '/app/slik/debius', route: ['GET', '/api/slik/debius-registered'] },
  { path: '/app/pengaturan/database', route: ['GET', '/api/setting-parameter-pilihan'] },
];

export default async function (page) {
  await roleOfMenus(page, 'HANYA REPORT', ['2-3']);
  await page.waitForURL((u) => u.pathname === '/app/lapbul-bpr/report');
  for (const { path, route } of PAGES) {
    await page.goto(`${BASE}${path}`);
    const said = page.getByTestId('access-denied-message');
    await said.waitFor();
    const text = (await said.innerText()).trim();
    const api = await callApi(page, ...route);
    expect(api.status === 403, `${route[1]} answered ${api.status} to the role`);
    expect(text === api.json.responseMessage, `${path} says "${text}", the API "${api.json.responseMessage}"`);
    expect(/^Akses ditolak: butuh menu .+/.test(text), `${path} names no menu: ${text}`);
    // The way back leads to the role's own page.
    const back = page.getByTestId('access-denied').getByRole('link', { name: 'Ke halaman awal' });
    expect(await back.getAttribute('href') === '/app/lapbul-bpr/report', `${path} leads back to ${await back.getAttribute('href')}`);
  }
  await shot(page, 'page-outside-role.png');
  await noProblems(page, 'typed pages', ['status of 403']);
}
