import { BASE, expect, noProblems, roleOfMenus, shot } from '../lib.mjs';

export const title = 'a role with only LAPBUL › Report lands on its Report page and sees its module in the sidebar';

export default async function (page) {
  // LAPBUL's Report (2-3) alone: neither Home nor the module's own menu.
  await roleOfMenus(page, 'HANYA REPORT', ['2-3']);
  // The login leads to Home's address; the role has no Home, so it goes on to its page.
  await page.waitForURL((u) => u.pathname === '/app/lapbul-bpr/report');
  await page.locator('main h2').first().waitFor();
  const main = await page.locator('main').innerText();
  expect(!/Akses ditolak/.test(main), `the landing page refuses: ${main.slice(0, 200)}`);
  expect(await page.getByTestId('fixed-reports').count() === 0, "Home's deadlines shown to a role without Home");
  expect(await page.getByRole('button', { name: 'Tambah' }).count() === 0, "Home's form shown to a role without Home");

  // The sidebar names the module above the menu, and offers nothing else.
  const sidebar = page.getByTestId('sidebar');
  const group = sidebar.locator('[data-menu-id="2"]');
  expect(await group.count() === 1, 'the sidebar does not show the module of the Report menu');
  expect((await group.innerText()).includes('Laporan Bulanan BPR'), `the module reads ${await group.innerText()}`);
  const link = sidebar.locator('a[href="/app/lapbul-bpr/report"]');
  expect(await link.count() === 1, 'the sidebar has no link to the Report page');
  const inside = await link.evaluate((a, g) => {
    const groupEl = document.querySelector(`[data-testid=sidebar] [data-menu-id="${g}"]`);
    return !!groupEl && groupEl.compareDocumentPosition(a) & Node.DOCUMENT_POSITION_FOLLOWING;
  }, '2');
  expect(inside, 'the Report link is not listed under its module');
  const hrefs = await sidebar.locator('a[href]').evaluateAll((els) => [...new Set(els.map((e) => e.getAttribute('href')))]);
  expect(hrefs.length === 1, `the sidebar offers more than the role's menu: ${hrefs.join(', ')}`);
  await shot(page, 'role-landing.png');

  // "/" and a reload land there again.
  await page.goto(`${BASE}/`);
  await page.waitForURL((u) => u.pathname === '/app/lapbul-bpr/report');
  await page.locator('main h2').first().waitFor();
  await noProblems(page, 'report-only landing');
}
