// What every browser scenario shares: the browser, pages that record their
// errors, signing in, moving by the sidebar and calling the API as the tab does.
// Env: BASE_URL (the scenario's own server), OUT_DIR (screenshots, downloads), CHROMIUM.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

if (!process.env.BASE_URL) throw new Error('BASE_URL names the server under test (tests/web/e2e.sh starts one)');
export const BASE = process.env.BASE_URL;
export const OUT = process.env.OUT_DIR ?? 'test-output';
export const PERIODE = '202402';
export const PREFIX = `${PERIODE}_0`;
mkdirSync(OUT, { recursive: true });

// Bounds for waits: a loaded 2-core machine is slow, but a wait never runs open-ended.
export const UI_WAIT = 30000;
export const JOB_WAIT = 240000;

export class Check extends Error {}
export function expect(cond, what) {
  if (!cond) throw new Check(what);
}

let browser;
export async function startBrowser() {
  browser = await chromium.launch({
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-dev-shm-usage'],
  });
}
export async function closeBrowser() {
  await browser?.close();
}

export function shot(page, name, opts = {}) {
  return page.screenshot({ path: join(OUT, name), ...opts });
}

export async function newPage() {
  const context = await browser.newContext({ viewport: { width: 1400, height: 1000 }, acceptDownloads: true });
  context.setDefaultTimeout(UI_WAIT);
  const page = await context.newPage();
  page.problems = [];
  page.inFlight = 0;
  page.on('pageerror', (e) => page.problems.push(`uncaught: ${e.message}`));
  page.on('console', (m) => {
    if (m.type() === 'error') page.problems.push(`console: ${m.text()}`);
  });
  page.on('request', () => page.inFlight++);
  page.on('requestfinished', () => page.inFlight--);
  page.on('requestfailed', () => page.inFlight--);
  return page;
}

// The one full page load of a scenario: the user types the address and signs in.
export async function login(page, user, password) {
  await page.goto(`${BASE}/app`);
  await page.getByLabel('Nama pengguna').fill(user);
  await page.getByLabel('Kata sandi').fill(password);
  await page.getByRole('button', { name: 'Masuk' }).click();
  await page.getByTestId('sidebar').locator('[data-menu-id]').first().waitFor({ timeout: 60000 });
}

// A full load of the page the tab is on, as the browser's reload button does: the
// session and what the origin keeps survive, everything the tab held in memory goes.
// Answers whether the page asked before it was left (a run under way asks); the question is accepted.
export async function reload(page) {
  let asked = false;
  const leave = (d) => {
    if (d.type() !== 'beforeunload') return;
    asked = true;
    void d.accept();
  };
  page.on('dialog', leave);
  try {
    await page.reload();
  } finally {
    page.off('dialog', leave);
  }
  await page.getByTestId('sidebar').locator('[data-menu-id]').first().waitFor({ timeout: 60000 });
  await page.locator('main h2').first().waitFor();
  return asked;
}

// Opens a page as the user does: the closed groups that hold its sidebar link
// are opened, the link clicked, and the page's heading awaited.
export async function go(page, path) {
  const sidebar = page.getByTestId('sidebar');
  const link = sidebar.locator(`a[href="${path}"]`).first();
  expect(await link.count() === 1, `the sidebar has no link to ${path}`);
  // The closed groups holding the link, outermost first: each one's collapse
  // (hidden while closed) is an ancestor of the link and follows its group.
  const closed = await link.evaluate((el) => {
    const ids = [];
    for (let n = el.parentElement; n && n.getAttribute('data-testid') !== 'sidebar'; n = n.parentElement) {
      const g = n.previousElementSibling;
      if (g && g.hasAttribute('data-menu-id') && !g.hasAttribute('href') && n.getAttribute('aria-hidden') === 'true')
        ids.unshift(g.getAttribute('data-menu-id'));
    }
    return ids;
  });
  for (const id of closed) {
    const g = sidebar.locator(`[data-menu-id="${id}"]:not([href])`).first();
    await g.click();
    await g.and(page.locator('[data-expanded]')).waitFor();
  }
  // A click that lands while a group is still opening can miss its link on a
  // loaded machine: click again rather than wait out the whole timeout.
  for (let attempt = 1; ; attempt++) {
    await link.click();
    try {
      await page.waitForURL((u) => u.pathname === path, { timeout: 10000 });
      break;
    } catch (e) {
      if (attempt >= 3) throw e;
    }
  }
  await page.locator('main h2').first().waitFor();
}

// Waits until the tab has no request under way (job polls come and go; a quiet
// moment is enough): errors of the page's reads are in by then.
export async function settled(page, timeout = UI_WAIT) {
  const end = Date.now() + timeout;
  for (;;) {
    if (page.inFlight <= 0) {
      // One more frame: a response just handled may start the next read.
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));
      if (page.inFlight <= 0) return;
    }
    expect(Date.now() < end, `requests still under way after ${timeout} ms`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

// The API as the signed-in tab calls it (its token from sessionStorage).
export async function callApi(page, method, path, body) {
  return page.evaluate(async ({ method, path, body }) => {
    const token = JSON.parse(sessionStorage.getItem('tarvik.session') ?? '{}').token;
    const res = await fetch(path, {
      method,
      headers: { Authorization: `Bearer ${token}`, ...(body ? { 'Content-Type': 'application/json' } : {}) },
      body: body ? JSON.stringify(body) : undefined,
    });
    return { status: res.status, json: await res.json().catch(() => null) };
  }, { method, path, body });
}

// Uncaught errors and console errors fail the page they happened on; `allowed`
// names answers the page is meant to read as an ordinary state.
export async function noProblems(page, where, allowed = []) {
  await settled(page);
  const p = page.problems.splice(0).filter((x) => !allowed.some((a) => x.includes(a)));
  expect(p.length === 0, `${where}: ${p.join(' | ')}`);
}

// The administrator makes a role of the menus `ids` and gives it to the demo
// clerk, who then signs in (the tab ends signed in as the clerk).
export async function roleOfMenus(page, name, ids) {
  await login(page, 'admin', 'admin');
  const made = await callApi(page, 'POST', '/api/roles/', { role_name: name });
  expect(made.status === 200, `role not made: ${JSON.stringify(made.json)}`);
  const role = (await callApi(page, 'GET', '/api/roles/')).json.responseData.find((r) => r.role_name === name);
  const granted = await callApi(page, 'POST', `/api/roles/${role.role_id}/permissions`, { menu_ids: ids });
  expect(granted.status === 200, `menus not granted: ${JSON.stringify(granted.json)}`);
  const staf = (await callApi(page, 'GET', '/api/users/')).json.responseData.find((u) => u.user_name.toLowerCase() === 'staf');
  const moved = await callApi(page, 'PUT', `/api/users/${staf.user_id}`, { role_id: role.role_id });
  expect(moved.status === 200, `role not given: ${JSON.stringify(moved.json)}`);
  await page.getByTestId('logout').click();
  await page.getByRole('button', { name: 'Masuk' }).waitFor();
  await login(page, 'staf', '12345');
}

// Creates a monthly report from a module's Proses page and waits for its row.
export async function createMonthly(page, year, month, prefix) {
  await page.getByTestId('create-report').click();
  await page.getByLabel('Tahun').fill(String(year));
  await page.getByRole('textbox', { name: 'Bulan' }).click();
  await page.getByRole('option', { name: month }).click();
  await page.getByTestId('create-submit').click();
  const row = page.locator(`[data-testid=report-list] [data-prefix="${prefix}"]`);
  await row.waitFor({ timeout: 90000 });
  return row;
}

// Signed in as the administrator: creates the monthly report of PERIODE on the
// LAPBUL Proses page and runs Form 01, which must end "done".
// A download the page asks about first, its results not being final: checks that the question names `due`, confirms,
// and gives the download made after the confirmation.
export async function downloadAfterQuestion(page, click, due) {
  const [dl] = await Promise.all([page.waitForEvent('download'), (async () => {
    await click();
    const question = page.getByTestId('confirm-text');
    await question.waitFor();
    const words = await question.innerText();
    expect(words.includes(due), `the question does not name ${due}: ${words}`);
    await page.getByTestId('confirm-change').click();
  })()]);
  return dl;
}

export async function runLapbulForm01(page) {
  await go(page, '/app/lapbul-bpr/proses');
  const row = await createMonthly(page, PERIODE.slice(0, 4), 'Februari', PREFIX);
  await row.locator('input[type=radio]').check();
  await page.locator('input[data-code="01"]').check();
  await page.getByTestId('run-forms').click();
  const step = page.locator('[data-testid=run-steps] [data-code="01"]:is([data-state=done],[data-state=error],[data-state=stopped])');
  await step.waitFor({ timeout: JOB_WAIT });
  expect(await step.getAttribute('data-state') === 'done', `Form 01 ended ${await step.getAttribute('data-state')}`);
}

// Creates the annual report of 2024 (its December monthly report is in the demo
// bank) from the LTBPR page, selects it, and answers a picker of its forms by code.
// `seeded`: filled with the starting rows instead of last year's (there are none).
export async function openLtbpr2024(page, { seeded = false } = {}) {
  await page.getByTestId('create-report').click();
  await page.getByRole('textbox', { name: 'Tahun' }).fill('2024');
  if (seeded) await page.getByRole('checkbox', { name: 'Salin data dari laporan tahun sebelumnya' }).uncheck();
  await page.getByTestId('create-submit').click();
  const row = page.locator('[data-testid=report-list] [data-prefix="202412_0"]');
  await row.waitFor({ timeout: 90000 });
  await row.locator('input[type=radio]').check();
  const formBox = page.getByRole('textbox', { name: 'Form', exact: true });
  await formBox.waitFor();
  return async (code) => {
    await formBox.click();
    await page.getByRole('option', { name: new RegExp(`^${code}`) }).click();
  };
}

// Creates an OBOX report of one date from its Proses page and waits for its row.
export async function createObox(page, tanggal) {
  await page.getByTestId('create-report').click();
  await page.getByTestId('obox-tanggal').fill(tanggal);
  await page.getByTestId('create-submit').click();
  const row = page.locator(`[data-testid=report-list] [data-prefix="${tanggal.replaceAll('-', '')}_0"]`);
  await row.waitFor({ timeout: 90000 });
  return row;
}

// A one-page PDF in OUT_DIR, for the attachment uploads.
export function writePdf(name) {
  const path = join(OUT, name);
  writeFileSync(path, '%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj 2 0 obj<</Type/Pages/Kids[]/Count 0>>endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n');
  return path;
}

// Clicks an attachment's link and reads what the new tab opened: its type and first bytes.
export async function openAttachment(page, link) {
  const [tab] = await Promise.all([page.context().waitForEvent('page'), link.click()]);
  await tab.waitForURL(/^blob:/);
  return tab.evaluate(async () => {
    const b = await (await fetch(location.href)).blob();
    return { type: b.type, head: (await b.text()).slice(0, 5) };
  });
}

// Waits for a grid's first row and answers the row count it reports.
export async function gridTotal(page) {
  await page.locator('[data-testid=grid] [role=row][data-row-id]').first().waitFor();
  return Number((await page.getByTestId('grid-total').innerText()).replace(/\D/g, ''));
}

// Waits until a grid cell shows the text (its row read again after a save).
export async function expectCell(cell, text) {
  await cell.filter({ hasText: new RegExp(`^${text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`) }).waitFor({ timeout: UI_WAIT })
    .catch(async () => { throw new Check(`cell shows ${await cell.innerText()}, not ${text}`); });
}
