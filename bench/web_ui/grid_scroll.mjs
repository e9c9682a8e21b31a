// Scrolls the LAPBUL Form 06 grid of a report holding many rows and records, at
// each stop, how many rows the browser asked the server for against the rows on
// screen; also the first page's JavaScript as the browser loads it (gzipped).
// Env: BASE_URL, PREFIX (report prefix), CHROMIUM.
import { gzipSync } from 'node:zlib';
import { createRequire } from 'node:module';

// playwright-core is one of the web UI's packages.
const { chromium } = createRequire(new URL('../../web/package.json', import.meta.url))('playwright-core');

const BASE = process.env.BASE_URL;
const PREFIX = process.env.PREFIX ?? '202402_0';
const browser = await chromium.launch({ executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium', args: ['--no-sandbox'] });
const page = await browser.newPage({ viewport: { width: 1400, height: 1000 } });

const scripts = new Map();
page.on('response', async (r) => {
  if (r.url().endsWith('.js')) scripts.set(r.url(), gzipSync(await r.body(), { level: 9 }).length);
});
await page.goto(`${BASE}/app`);
await page.getByLabel('Nama pengguna').fill('admin');
await page.getByLabel('Kata sandi').fill('admin');
await page.getByRole('button', { name: 'Masuk' }).click();
await page.getByTestId('fixed-reports').waitFor();
await page.waitForLoadState('networkidle');
const firstJs = [...scripts.values()].reduce((a, b) => a + b, 0);
console.log(`first page (sign-in and Home): ${scripts.size} scripts, ${(firstJs / 1024).toFixed(1)} KiB gzipped`);

let fetched = [];
const pageSizes = [];
page.on('response', async (r) => {
  const u = new URL(r.url());
  if (u.pathname === '/api/lapbul/form0600') {
    const j = await r.json().catch(() => null);
    fetched.push({ page: Number(u.searchParams.get('page')), rows: j?.rows?.length ?? 0 });
    pageSizes.push(Number(u.searchParams.get('limit')));
  }
});
await page.goto(`${BASE}/app/lapbul-bpr/report`);
await page.getByRole('textbox', { name: 'Laporan' }).click();
await page.getByRole('option', { name: new RegExp(PREFIX) }).click();
await page.getByRole('textbox', { name: 'Form' }).click();
await page.getByRole('option', { name: 'Form 06', exact: true }).click();
const t0 = Date.now();
await page.locator('[data-testid=grid] [role=row][data-row-id]').first().waitFor({ timeout: 120000 });
const total = Number((await page.getByTestId('grid-total').innerText()).replace(/\D/g, ''));
console.log(`Form 06: ${total.toLocaleString('en')} rows; first screen in ${Date.now() - t0} ms, ${fetched.length} request(s)`);

const grid = page.getByTestId('grid');
// Loaded when every row inside the grid's visible area has its data.
const settled = () =>
  page.waitForFunction(() => {
    const g = document.querySelector('[data-testid=grid]').getBoundingClientRect();
    const rows = [...document.querySelectorAll('[data-testid=grid] [role=row]')].filter((r) => {
      const b = r.getBoundingClientRect();
      return b.bottom > g.top + 60 && b.top < g.bottom;
    });
    return rows.length > 0 && rows.every((r) => r.hasAttribute('data-row-id'));
  }, null, { timeout: 900000, polling: 100 });
await settled();
await page.waitForLoadState('networkidle');
let worst = 0;
for (const f of [0.0005, 0.001, 0.01, 0.1, 0.25, 0.5, 0.75, 0.999]) {
  fetched = [];
  const start = Date.now();
  await grid.evaluate((el, f) => { el.scrollTop = f * (el.scrollHeight - el.clientHeight); }, f);
  await settled();
  const ms = Date.now() - start;
  await page.waitForLoadState('networkidle');
  const onScreen = await grid.evaluate((el) => {
    const g = el.getBoundingClientRect();
    const head = el.firstElementChild.getBoundingClientRect().bottom;
    return [...el.querySelectorAll('[role=row]')].filter((r) => {
      const b = r.getBoundingClientRect();
      return b.bottom > head && b.top < g.bottom;
    }).length;
  });
  const rows = fetched.reduce((a, b) => a + b.rows, 0);
  worst = Math.max(worst, rows - onScreen);
  console.log(`scroll to ${(f * 100).toFixed(2)}%: ${ms} ms, pages ${fetched.map((x) => x.page).join(',') || '-'}, ` +
    `${rows} rows read for ${onScreen} on screen`);
}
const pageSize = Math.max(...pageSizes);
console.log(`page size ${pageSize}; largest excess over the rows on screen: ${worst} rows (limit: one page) ${worst <= pageSize ? 'OK' : 'OVER'}`);
await browser.close();
