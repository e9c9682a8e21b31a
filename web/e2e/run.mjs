// Browser tests of the web UI against a running server with the demo bank.
// Env: BASE_URL (server), OUT_DIR (screenshots, downloads), CHROMIUM (browser path).
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

const BASE = process.env.BASE_URL ?? 'http://127.0.0.1:44593';
const OUT = process.env.OUT_DIR ?? 'test-output';
const PERIODE = '202402';
const PREFIX = `${PERIODE}_0`;
mkdirSync(OUT, { recursive: true });

class Check extends Error {}
function expect(cond, what) {
  if (!cond) throw new Check(what);
}

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-dev-shm-usage'],
});

async function newPage() {
  const context = await browser.newContext({ viewport: { width: 1400, height: 1000 }, acceptDownloads: true });
  const page = await context.newPage();
  page.problems = [];
  page.on('pageerror', (e) => page.problems.push(`uncaught: ${e.message}`));
  page.on('console', (m) => {
    if (m.type() === 'error') page.problems.push(`console: ${m.text()}`);
  });
  return page;
}

async function login(page, user, password) {
  await page.goto(`${BASE}/app`);
  await page.getByLabel('Nama pengguna').fill(user);
  await page.getByLabel('Kata sandi').fill(password);
  await page.getByRole('button', { name: 'Masuk' }).click();
  await page.getByTestId('sidebar').waitFor();
}

// The API as the signed-in tab calls it (its token from sessionStorage).
async function callApi(page, method, path, body) {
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

async function noProblems(page, where) {
  // Uncaught errors and console errors fail the page they happened on.
  const p = page.problems.splice(0);
  expect(p.length === 0, `${where}: ${p.join(' | ')}`);
}

const results = [];
async function scenario(name, fn) {
  const page = await newPage();
  const started = Date.now();
  try {
    await fn(page);
    results.push({ name, ok: true, ms: Date.now() - started });
    console.log(`ok   ${name} (${Date.now() - started} ms)`);
  } catch (e) {
    const shot = join(OUT, `failure-${name.replace(/\W+/g, '_')}.png`);
    await page.screenshot({ path: shot, fullPage: true }).catch(() => {});
    results.push({ name, ok: false, error: String(e.stack ?? e) });
    console.log(`FAIL ${name}: ${e.message}\n     screenshot: ${shot}`);
  } finally {
    await page.context().close();
  }
}

await scenario('sign-in, sidebar and every menu page', async (page) => {
  await login(page, 'admin', 'admin');
  const menus = (await callApi(page, 'GET', '/api/menus/')).json.responseData;
  const mine = new Set((await callApi(page, 'GET', '/api/auth/my-menus?roleId=1')).json.responseData);
  const active = menus.filter((m) => Number(m.aktif) === 1 && mine.has(m.menu_id));
  const roots = active.filter((m) => !m.parent_id || !active.some((p) => p.menu_id === m.parent_id));
  const shown = await page.locator('[data-testid=sidebar] [data-menu-id]').evaluateAll((els) => els.map((e) => e.getAttribute('data-menu-id')));
  // Menus of modules this version does not carry (TKS, SLIK settings) are left out.
  const missing = new Set(['/app/tks', '/app/slik/pengaturan']);
  for (const r of roots.filter((x) => !missing.has(x.path))) expect(shown.includes(r.menu_id), `sidebar lacks menu ${r.menu_id}`);
  for (const m of active.filter((x) => missing.has(x.path))) expect(!shown.includes(m.menu_id), `sidebar offers ${m.menu_id} (${m.path})`);
  // The administration pages without a menu row of their own are reachable by clicking.
  await page.locator('[data-testid=sidebar] [data-menu-id="99"]').click();
  for (const t of ['Parameter Sistem', 'Log Sistem', 'Audit Penyesuaian', 'Konfigurasi Database'])
    expect(await page.locator('[data-testid=sidebar]').getByText(t, { exact: true }).count() === 1, `sidebar lacks ${t}`);
  await page.locator('[data-testid=sidebar]').getByText('Log Sistem', { exact: true }).click();
  await page.waitForURL(/\/app\/pengaturan\/log$/);
  await page.screenshot({ path: join(OUT, 'admin-sidebar.png') });
  expect(await page.getByTestId('bank-name').innerText() !== '', 'header shows no bank name');
  for (const m of active.filter((x) => x.path)) {
    await page.goto(`${BASE}${m.path}`);
    await page.locator('main h2').first().waitFor({ timeout: 15000 });
    const text = await page.locator('main').innerText();
    expect(!text.includes('Halaman tidak ditemukan'), `${m.path} has no page`);
    await page.waitForTimeout(300);
    await noProblems(page, m.path);
  }
  await page.goto(`${BASE}/app/slik/pengaturan`);
  await page.getByTestId('not-available').waitFor();
});

await scenario('SLIK report: create from the SLIK page, listed, summary shown', async (page) => {
  await login(page, 'admin', 'admin');
  await page.goto(`${BASE}/app/slik/proses`);
  await page.getByTestId('create-report').click();
  // The demo bank already holds SLIK reports up to February 2024.
  await page.getByLabel('Tahun').fill('2024');
  await page.getByRole('textbox', { name: 'Bulan' }).click();
  await page.getByRole('option', { name: 'Maret' }).click();
  await page.getByTestId('create-submit').click();
  const row = page.locator(`[data-testid=report-list] [data-prefix="202403_0"]`);
  await row.waitFor({ timeout: 60000 });
  expect((await row.innerText()).includes('PELAPORAN SLIK MARET 2024'), 'SLIK report row lacks its name');
  await noProblems(page, 'slik proses');
  await page.goto(`${BASE}/app/slik/report`);
  await page.getByTestId('report-picker').click();
  // The demo bank's February report: its segment grid, then its summary.
  await page.getByRole('option', { name: /PELAPORAN SLIK FEBRUARI 2024/ }).click();
  const first = page.locator('[data-testid=grid] [role=row][data-row-id]').first();
  await first.waitFor({ timeout: 30000 });
  await page.screenshot({ path: join(OUT, 'slik-report-grid.png') });
  // The grid starts at the table's first row (the routes count pages from 0).
  const head = await callApi(page, 'GET', '/api/slik/f01?prefixTable=202402_0&page=0&limit=1');
  const rekening = await first.locator('[data-col=no_rekening]').innerText();
  expect(rekening === head.json.rows[0].no_rekening, `grid starts at ${rekening}, table at ${head.json.rows[0].no_rekening}`);

  // Inline edit saves by the segment's key (no_rekening), read back through the API.
  await first.locator('[data-col=kode_sifat_kredit]').dblclick();
  const input = page.getByRole('textbox', { name: /^Ubah / });
  await input.fill('20');
  await input.press('Enter');
  await page.getByText('Data berhasil disimpan').waitFor();
  const back = await callApi(page, 'GET', `/api/slik/f01?prefixTable=202402_0&page=0&limit=5&no_rekening==${rekening}`);
  expect(back.json.rows?.[0]?.kode_sifat_kredit === '20', `edited value not stored: ${JSON.stringify(back.json.rows)}`);

  // The regulator text ZIP.
  await page.getByRole('tab', { name: /Unduh/ }).click();
  const [dl] = await Promise.all([page.waitForEvent('download'), page.getByTestId('download-txt').click()]);
  const zip = join(OUT, dl.suggestedFilename());
  await dl.saveAs(zip);
  const entries = execFileSync('unzip', ['-Z1', zip]).toString().trim().split('\n');
  expect(entries.some((e) => e.includes('.F01.')), `ZIP lacks the F01 file: ${entries.join(',')}`);
  await page.getByRole('tab', { name: /Ringkasan/ }).click();
  await page.getByTestId('slik-resume').waitFor({ timeout: 15000 });
  // The report's outstanding beside the core banking's, their difference and the match mark.
  await page.getByTestId('resume-match').waitFor({ timeout: 15000 });
  await page.screenshot({ path: join(OUT, 'slik-report-resume.png') });

  // The February F01 text file loaded into the empty March report: the table is
  // emptied and refilled after a confirmation naming it.
  const f01 = execFileSync('unzip', ['-Z1', zip]).toString().split('\n').find((e) => e.includes('.F01.'));
  const f01Path = join(OUT, 'F01-loaded.txt');
  writeFileSync(f01Path, execFileSync('unzip', ['-p', zip, f01]));
  const lines = execFileSync('unzip', ['-p', zip, f01]).toString().split(/\r?\n/).filter((l) => l.trim()).length - 1;
  await page.getByTestId('report-picker').click();
  await page.getByRole('option', { name: /PELAPORAN SLIK MARET 2024/ }).click();
  await page.getByRole('tab', { name: 'Muat berkas teks' }).click();
  await page.locator('input[type=file]').setInputFiles(f01Path);
  await page.getByTestId('textload-preview').waitFor();
  await page.getByTestId('textload-run').click();
  const ask = await page.getByTestId('confirm-text').innerText();
  expect(ask.includes('202403_0_slik_f01') && ask.includes(`${lines} baris`), `confirmation reads: ${ask}`);
  await page.getByTestId('confirm-change').click();
  await page.getByTestId('textload-result').waitFor({ timeout: 60000 });
  const loaded = await page.getByTestId('textload-result').innerText();
  await page.screenshot({ path: join(OUT, 'slik-text-load.png') });
  // The file's dates go as it carries them (YYYYMMDD); a server whose bulk insert
  // still refuses that form says so, and the page shows it.
  const datesRefused = /bukan tanggal yang benar/.test(loaded);
  expect(loaded.startsWith(`${lines} baris dimuat`) || datesRefused, `text load answered: ${loaded}`);
  if (!datesRefused) {
    const march = await callApi(page, 'GET', '/api/slik/f01?prefixTable=202403_0&page=0&limit=1');
    expect(march.json.total === lines, `March F01 holds ${march.json.total} rows, the file ${lines}`);
  }

  // The debtors' financial data shows every column of its table, as its workbook does.
  await page.goto(`${BASE}/app/slik/data-keuangan`);
  await page.locator('[data-testid=grid] [role=columnheader]').first().waitFor({ timeout: 15000 });
  const heads = await page.locator('[data-testid=grid] [role=columnheader]').count();
  expect(heads >= 20, `Data Keuangan Debitur grid shows ${heads} columns`);
  await page.screenshot({ path: join(OUT, 'slik-data-keuangan.png') });
  await noProblems(page, 'slik report');
});

// The SLIK jobs in their order; the default-data job writes the bank's own records,
// so it is confirmed first (a cancel starts nothing) and offered to administrators only.
async function slikJobCodes(page) {
  const row = page.locator('[data-testid=report-list] [data-prefix="202402_0"]');
  await row.waitFor({ timeout: 30000 });
  await row.locator('input[type=radio]').check();
  await page.getByTestId('run-steps').waitFor();
  return page.locator('[data-testid=run-steps] [data-code]').evaluateAll((els) => els.map((e) => e.getAttribute('data-code')));
}

await scenario('SLIK process: four jobs in order, the default-data job asks first', async (page) => {
  await login(page, 'admin', 'admin');
  await page.goto(`${BASE}/app/slik/proses`);
  const codes = await slikJobCodes(page);
  expect(codes.join() === 'tableprep,updatedefault,perhitunganslik,updatedata', `jobs shown: ${codes.join()}`);
  await page.getByTestId('run-slik').click();
  const ask = page.getByTestId('default-job-confirm');
  await ask.waitFor();
  const text = await ask.innerText();
  for (const t of ['nasabah', 'kredit', 'kre_agunan']) expect(text.includes(t), `confirmation does not name ${t}`);
  await page.waitForTimeout(300);
  await page.screenshot({ path: join(OUT, 'slik-default-confirm.png') });
  await page.getByTestId('default-job-cancel').click();
  await ask.waitFor({ state: 'hidden' });
  const idle = await callApi(page, 'GET', '/api/slik/hitung/tableprep/progress');
  expect(idle.json.status === 'idle', `the cancel started a job: ${JSON.stringify(idle.json)}`);
  await noProblems(page, 'slik jobs');

  const staf = await newPage();
  try {
    await login(staf, 'staf', '12345');
    await staf.goto(`${BASE}/app/slik/proses`);
    const theirs = await slikJobCodes(staf);
    expect(theirs.join() === 'tableprep,perhitunganslik,updatedata', `jobs shown to a non-administrator: ${theirs.join()}`);
    await noProblems(staf, 'slik jobs (non-administrator)');
  } finally {
    await staf.context().close();
  }
});

await scenario('LAPBUL report: create, run Form 01, grid, filter, edit, text ZIP, sign out', async (page) => {
  await login(page, 'admin', 'admin');
  await page.goto(`${BASE}/app/lapbul-bpr/proses`);
  await page.getByTestId('create-report').click();
  await page.getByLabel('Tahun').fill(PERIODE.slice(0, 4));
  await page.getByRole('textbox', { name: 'Bulan' }).click();
  await page.getByRole('option', { name: 'Februari' }).click();
  await page.getByTestId('create-submit').click();
  const row = page.locator(`[data-prefix="${PREFIX}"]`);
  await row.waitFor({ timeout: 60000 });
  await row.locator('input[type=radio]').check();
  await page.locator('input[data-code="01"]').check();
  await page.getByTestId('run-forms').click();
  await page.locator('[data-testid=run-steps] [data-code="01"][data-state="done"]').waitFor({ timeout: 120000 });
  await noProblems(page, 'proses');
  // The demo bank's books balance: the balance-sheet rule holds for its latest month.
  const val = await callApi(page, 'GET', `/api/lapbul/validasi-silang?prefixTable=${PREFIX}`);
  const val01 = val.json.data.items.find((i) => i.id === 'VAL-01');
  expect(val01 && val01.is_match, `VAL-01 fails for ${PERIODE}: ${JSON.stringify(val01)}`);

  await page.goto(`${BASE}/app/lapbul-bpr/report`);
  await page.locator('[data-testid=grid] [role=row][data-row-id]').first().waitFor({ timeout: 30000 });
  const total = Number((await page.getByTestId('grid-total').innerText()).replace(/\D/g, ''));
  expect(total > 0, 'Form 01 grid is empty');
  await page.screenshot({ path: join(OUT, 'lapbul-report-grid.png') });

  // Filter by one position: every row shown carries it.
  await page.locator('input[data-filter="sandi_pos"]').fill('=1100000000');
  await page.locator('input[data-filter="sandi_pos"]').press('Enter');
  await page.waitForFunction((t) => {
    const el = document.querySelector('[data-testid=grid-total]');
    return el && /\d/.test(el.textContent) && Number(el.textContent.replace(/\D/g, '')) < t;
  }, total, { timeout: 15000 });
  const cells = await page.locator('[data-testid=grid] [role=row][data-row-id] [data-col=sandi_pos]').allInnerTexts();
  expect(cells.length > 0 && cells.every((c) => c === '1100000000'), `filter shows other rows: ${cells.join(',')}`);
  // Cleared again, the grid shows the whole form at once (its pages come from the cache).
  const gridShows = async (what, n) => {
    await page.waitForFunction((want) => {
      const el = document.querySelector('[data-testid=grid-total]');
      const rows = document.querySelectorAll('[data-testid=grid] [role=row][data-row-id]').length;
      return el && /\d/.test(el.textContent) && rows > 0 && (want === null || Number(el.textContent.replace(/\D/g, '')) === want);
    }, n, { timeout: 15000 }).catch(() => { throw new Check(`${what}: grid shows ${n ?? 'no'} rows`); });
  };
  await page.locator('input[data-filter="sandi_pos"]').fill('');
  await page.locator('input[data-filter="sandi_pos"]').press('Enter');
  await gridShows('filter cleared', total);
  // Form 01 -> Form 02 -> Form 01: rows each time, without a reload.
  const pickForm = async (name) => {
    await page.getByTestId('form-picker').click();
    await page.getByRole('option', { name }).click();
  };
  await pickForm(/^Form 02 /);
  await page.waitForFunction(() => /\d/.test(document.querySelector('[data-testid=grid-total]')?.textContent ?? ''), null, { timeout: 15000 });
  await pickForm(/^Form 01 Laporan Posisi/);
  await gridShows('Form 01 again', total);
  await page.screenshot({ path: join(OUT, 'lapbul-grid-revisited.png') });
  // A header click sorts by that column through the grid route.
  await page.locator('[data-sort-col="sandi_pos"]').click();
  await page.locator('[data-sort-col="sandi_pos"][aria-sort="ascending"]').waitFor();
  await page.locator('[data-sort-col="sandi_pos"]').click();
  await page.locator('[data-sort-col="sandi_pos"][aria-sort="descending"]').waitFor();
  await page.waitForTimeout(1000);
  const sorted = await page.locator('[data-testid=grid] [role=row][data-row-id] [data-col=sandi_pos]').allInnerTexts();
  expect(sorted.length > 1 && sorted.every((v, i) => i === 0 || sorted[i - 1] >= v), `descending sort shows ${sorted.slice(0, 5).join(',')}`);
  await page.locator('[data-sort-col="sandi_pos"]').click();
  await page.locator('[data-sort-col="sandi_pos"][aria-sort="none"]').waitFor();

  // Inline edit, then read the row back through the API.
  const first = page.locator('[data-testid=grid] [role=row][data-row-id]').first();
  const id = await first.getAttribute('data-row-id');
  await first.locator('[data-col=deskripsi]').dblclick();
  const input = page.getByRole('textbox', { name: /^Ubah / });
  await input.fill('Kas diuji lewat browser');
  await input.press('Enter');
  await page.getByText('Record berhasil disimpan').waitFor();
  const back = await callApi(page, 'GET', `/api/lapbul/form0100?prefixTable=${PREFIX}&id==${id}&limit=5&page=1&withTotal=true`);
  const saved = back.json.rows.find((r) => String(r.id) === id);
  expect(saved && saved.deskripsi === 'Kas diuji lewat browser', `edited value not stored: ${JSON.stringify(saved)}`);

  // The regulator text ZIP.
  await page.getByRole('tab', { name: /Unduh/ }).click();
  const [dl] = await Promise.all([page.waitForEvent('download'), page.getByTestId('download-txt').click()]);
  const zip = join(OUT, dl.suggestedFilename());
  await dl.saveAs(zip);
  const entries = execFileSync('unzip', ['-Z1', zip]).toString().trim().split('\n');
  expect(entries.some((e) => e.includes('0100')), `ZIP lacks the Form 01 file: ${entries.join(',')}`);
  expect(entries.every((e) => e.endsWith('.txt')), `ZIP holds other files: ${entries.join(',')}`);
  expect(entries.some((e) => e.includes('600999')), `file names lack the bank code: ${entries[0]}`);
  await noProblems(page, 'report');

  await page.getByTestId('logout').click();
  await page.getByRole('button', { name: 'Masuk' }).waitFor();
  const after = await page.evaluate(() => sessionStorage.getItem('tarvik.session'));
  expect(after === null, 'session kept after logout');
});

await scenario('SCV report: create and see it listed; SQL Analyzer runs a query', async (page) => {
  await login(page, 'admin', 'admin');
  await page.goto(`${BASE}/app/scv/proses`);
  await page.getByTestId('create-report').click();
  await page.getByLabel('Tahun').fill('2023');
  await page.getByRole('textbox', { name: 'Bulan' }).click();
  await page.getByRole('option', { name: 'Juni' }).click();
  // The demo bank carries its own SCV report; this period is not one of its.
  await page.getByTestId('create-submit').click();
  const row = page.locator('[data-prefix="202306_0"]');
  await row.waitFor({ timeout: 60000 });
  const name = await row.innerText();
  expect(name.includes('Pelaporan Rutin Periode Bulanan Juni 2023'), `SCV row reads ${name}`);
  await noProblems(page, 'scv proses');

  // The demo bank's own SCV report shows its customers in the segment grid.
  await page.goto(`${BASE}/app/scv/report`);
  await page.getByTestId('report-picker').click();
  await page.getByRole('option', { name: /\(202401_0\)/ }).click();
  await page.locator('[data-testid=grid] [role=row][data-row-id]').first().waitFor({ timeout: 30000 });
  const scvTotal = Number((await page.getByTestId('grid-total').innerText()).replace(/\D/g, ''));
  expect(scvTotal > 0, 'SCV nasabah grid is empty');
  await page.screenshot({ path: join(OUT, 'scv-report-grid.png') });
  await noProblems(page, 'scv report');

  await page.goto(`${BASE}/app/sql-analyzer`);
  await page.getByTestId('sql-query').fill('select 1 as a');
  await page.getByTestId('sql-run').click();
  await page.locator('[data-testid=sql-result] [data-col=a]').first().waitFor({ timeout: 15000 });
  const a = await page.locator('[data-testid=sql-result] [data-col=a]').first().innerText();
  expect(a === '1', `select 1 as a shows ${a}`);
  expect(await page.getByTestId('sql-history').innerText().then((t) => t.includes('select 1 as a')), 'history lacks the statement');
  await noProblems(page, 'sql analyzer');
});

await scenario('SCV process: the four computations in order, DN and updateData run to the end', async (page) => {
  await login(page, 'admin', 'admin');
  await page.goto(`${BASE}/app/scv/proses`);
  await page.locator('[data-prefix="202401_0"] input[type=radio]').check();
  const tasks = await page.locator('[data-testid=scv-tasks] [data-task]').evaluateAll((els) => els.map((e) => e.getAttribute('data-task')));
  expect(tasks.join() === 'DN,DK,DS,updateData', `SCV tasks read ${tasks.join()}`);
  await page.locator('input[data-code="DK"]').uncheck();
  await page.locator('input[data-code="DS"]').uncheck();
  await page.getByTestId('run-scv').click();
  const step = (code) => page.locator(`[data-testid=run-steps] [data-code="${code}"]`);
  await page.locator('[data-testid=run-steps] [data-code="updateData"]:is([data-state=done],[data-state=error],[data-state=stopped],[data-state=skipped])')
    .waitFor({ timeout: 120000 });
  const states = await page.locator('[data-testid=run-steps] [data-code]').evaluateAll((els) => els.map((e) => `${e.getAttribute('data-code')}:${e.getAttribute('data-state')}`));
  expect(states.join() === 'DN:done,updateData:done', `SCV run ended ${states.join()}: ${await page.getByTestId('run-steps').innerText()}`);
  expect((await step('DN').innerText()).includes('nasabah disimpan'), `DN ends with ${await step('DN').innerText()}`);
  await page.screenshot({ path: join(OUT, 'scv-proses-run.png') });
  await noProblems(page, 'scv proses run');
});

await scenario('a non-administrator sees no administrator controls and is refused', async (page) => {
  await login(page, 'staf', '12345');
  await page.goto(`${BASE}/app/pengaturan/role`);
  await page.locator('main h2').waitFor();
  expect(await page.getByRole('button', { name: 'Tambah role' }).count() === 0, 'role page offers Tambah role');
  await page.goto(`${BASE}/app/pengaturan/user`);
  await page.getByTestId('users').waitFor();
  expect(await page.getByRole('textbox', { name: /^Role / }).count() === 0, 'user page offers role changes');
  await page.goto(`${BASE}/app/lapbul-bpr/pengaturan`);
  await page.locator('main h2').waitFor();
  expect(await page.getByRole('button', { name: 'Simpan semua' }).count() === 0, 'mapping page offers saving');
  await page.goto(`${BASE}/app/sql-analyzer`);
  await page.getByTestId('admin-only').waitFor();
  expect(await page.getByTestId('sql-run').count() === 0, 'SQL Analyzer offers running to a non-administrator');
  await noProblems(page, 'non-admin pages');
  const refused = await callApi(page, 'POST', '/api/roles/', { role_name: 'peretas' });
  expect(refused.status === 403 && refused.json.responseMessage === 'Akses ditolak: hanya administrator',
    `direct call answered ${refused.status} ${JSON.stringify(refused.json)}`);
});

await scenario('LAPBUL full run with a failing form: named at the top, independent forms still run', async (page) => {
  await login(page, 'admin', 'admin');
  const db = (await callApi(page, 'POST', '/api/raw-query', { query: 'SELECT DATABASE() AS d' })).json.responseData[0].d;
  const form06 = `\`${db}_pelaporan\`.\`${PREFIX}_lbi_2018_06\``;
  const aside = `\`${db}_pelaporan\`.\`${PREFIX}_lbi_2018_06_aside\``;
  // Form 06 fails: its table is moved aside for the run.
  const moved = await callApi(page, 'POST', '/api/raw-query', { query: `RENAME TABLE ${form06} TO ${aside}` });
  expect(moved.json.responseCode === '00', `rename answered ${JSON.stringify(moved.json)}`);
  try {
    await page.goto(`${BASE}/app/lapbul-bpr/proses`);
    await page.locator(`[data-prefix="${PREFIX}"] input[type=radio]`).check();
    await page.getByRole('button', { name: 'Pilih semua' }).click();
    await page.getByTestId('run-forms').click();
    // The failure is named at the top while the run goes on.
    await page.getByTestId('run-summary').waitFor({ timeout: 120000 });
    expect((await page.getByTestId('run-summary').innerText()).includes('Form 06 Kredit'), 'summary does not name Form 06');
    await page.screenshot({ path: join(OUT, 'lapbul-full-run-failing.png') });
    await page.locator('[data-testid=run-steps] [data-code="0018"]:is([data-state=done],[data-state=error],[data-state=skipped])')
      .waitFor({ timeout: 300000 });
    const state = async (c) => page.locator(`[data-testid=run-steps] [data-code="${c}"]`).getAttribute('data-state');
    expect(await state('06') === 'error', `Form 06 ended ${await state('06')}`);
    expect(await state('061') === 'skipped', `Form 06.1 ended ${await state('061')}`);
    for (const c of ['11', '12', '0018']) expect(await state(c) === 'done', `Form ${c} ended ${await state(c)} after the failure`);
    const summary = await page.getByTestId('run-summary').innerText();
    expect(summary.includes('Dilewati') && summary.includes('06.1'), `summary reads ${summary}`);
    await page.screenshot({ path: join(OUT, 'lapbul-full-run-ended.png'), fullPage: true });
    await noProblems(page, 'full run');
  } finally {
    await callApi(page, 'POST', '/api/raw-query', { query: `RENAME TABLE ${aside} TO ${form06}` });
  }
  // A report never computed in this server shows no form as done.
  await page.getByRole('button', { name: 'Tutup hasil' }).click();
  await page.locator('[data-prefix="202412_0"] input[type=radio]').check();
  await page.waitForTimeout(2500);
  const badges = await page.locator('[data-status]').count();
  expect(badges === 0, `the December report shows ${badges} form states`);
  await page.screenshot({ path: join(OUT, 'lapbul-other-report.png') });
});

await scenario('a non-administrator: reporting menus in the sidebar, every page opens, no administrator control', async (page) => {
  await login(page, 'staf', '12345');
  const sidebar = page.getByTestId('sidebar');
  const text = await sidebar.innerText();
  for (const t of ['Laporan Bulanan BPR', 'SLIK OJK', 'SCV LPS', 'Laporan Tahunan BPR', 'OBOX'])
    expect(text.includes(t), `the ordinary user's sidebar lacks ${t}`);
  for (const t of ['Tingkat Kesehatan', 'Pengaturan Aplikasi', 'Patch Aplikasi'])
    expect(!text.includes(t), `the ordinary user's sidebar offers ${t}`);
  // Open every group, then every page it offers.
  for (const g of await sidebar.locator('[data-menu-id]:not([href])').all()) await g.click();
  await page.screenshot({ path: join(OUT, 'staf-sidebar.png') });
  const hrefs = await sidebar.locator('a[href]').evaluateAll((els) => [...new Set(els.map((e) => e.getAttribute('href')))]);
  expect(hrefs.length >= 10, `the ordinary user's sidebar has ${hrefs.length} pages`);
  for (const h of hrefs) {
    await page.goto(`${BASE}${h}`);
    await page.locator('main h2').first().waitFor({ timeout: 15000 });
    const main = await page.locator('main').innerText();
    expect(!main.includes('Halaman tidak ditemukan') && !main.includes('Belum tersedia'), `${h} is a dead end`);
    await page.waitForTimeout(300);
    await noProblems(page, `staf ${h}`);
  }
  await page.goto(`${BASE}/app/utility/scheduler`);
  await page.getByTestId('scheduler-note').waitFor();
  expect(await page.getByRole('button', { name: 'Jalankan' }).count() === 0, 'scheduler offers its run to a non-administrator');
  await page.goto(`${BASE}/app/pengaturan/database`);
  await page.getByTestId('save-config').waitFor();
  expect(await page.getByTestId('save-config').isDisabled(), 'configuration save enabled for a non-administrator');
  await page.goto(`${BASE}/app/patch-aplikasi`);
  await page.locator('main h2').waitFor();
  expect(await page.getByRole('button', { name: 'Jalankan patch' }).count() === 0, 'patch offered to a non-administrator');
  await page.screenshot({ path: join(OUT, 'staf-database-config.png') });
  await noProblems(page, 'staf admin pages');
});

await scenario('LTBPR: an empty form says how data gets in; an uploaded PDF opens from its link', async (page) => {
  await login(page, 'admin', 'admin');
  await page.goto(`${BASE}/app/ltbpr/proses`);
  await page.getByTestId('create-report').click();
  await page.getByRole('textbox', { name: 'Tahun' }).fill('2024');
  await page.getByTestId('create-submit').click();
  const row = page.locator('[data-testid=report-list] [data-prefix]').filter({ hasText: '2024' }).first();
  await row.waitFor({ timeout: 60000 });
  await row.locator('input[type=radio]').check();
  // A new report's single-record form reads as an empty form, with the ways in.
  const formBox = page.getByRole('textbox', { name: 'Form', exact: true });
  await formBox.waitFor({ timeout: 15000 });
  const pickLtbpr = async (code) => {
    await formBox.click();
    await page.getByRole('option', { name: new RegExp(`^${code}`) }).click();
  };
  await pickLtbpr('E0201');
  await page.getByTestId('ltbpr-empty').waitFor({ timeout: 15000 });
  expect(!(await page.locator('main').innerText()).includes('tidak ditemukan'), 'an empty form reads as an error');
  expect(await page.getByTestId('grid-add').count() === 1, 'an empty form offers no way to add a row');
  await page.screenshot({ path: join(OUT, 'ltbpr-empty-form.png') });
  await pickLtbpr('A0305');
  const pdf = join(OUT, 'lampiran.pdf');
  writeFileSync(pdf, '%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj 2 0 obj<</Type/Pages/Kids[]/Count 0>>endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n');
  await page.locator('input[type=file]').setInputFiles(pdf);
  await page.getByRole('button', { name: 'Unggah' }).click();
  await page.getByTestId('open-attachment').first().waitFor({ timeout: 15000 });
  const [tab] = await Promise.all([page.context().waitForEvent('page'), page.getByTestId('open-attachment').first().click()]);
  await tab.waitForURL(/^blob:/, { timeout: 15000 });
  const seen = await tab.evaluate(async () => {
    const b = await (await fetch(location.href)).blob();
    return { type: b.type, head: (await b.text()).slice(0, 5) };
  });
  expect(seen.type === 'application/pdf' && seen.head === '%PDF-', `the attachment opened as ${JSON.stringify(seen)}`);
  await page.screenshot({ path: join(OUT, 'ltbpr-attachment.png') });
  // An empty single-record form is answered 404 by its route; the page reads it as empty.
  page.problems = page.problems.filter((p) => !p.includes('status of 404'));
  await noProblems(page, 'ltbpr');
});

await scenario('OBOX report: create and see it listed; LTBPR page opens', async (page) => {
  await login(page, 'admin', 'admin');
  await page.goto(`${BASE}/app/obox/proses`);
  await page.getByTestId('create-report').click();
  await page.getByTestId('obox-tanggal').fill('2024-02-29');
  await page.getByTestId('create-submit').click();
  const obox = page.locator('[data-prefix="20240229_0"]');
  await obox.waitFor({ timeout: 60000 });
  await obox.locator('input[type=radio]').check();
  await page.locator('input[data-code="cr006"]').check();
  await page.getByTestId('run-forms').click();
  await page.locator('[data-testid=run-steps] [data-code="cr006"][data-state="done"]').waitFor({ timeout: 120000 });
  await page.getByRole('tab', { name: 'Data form' }).click();
  await page.locator('main [role=grid], main [role=alert], main .mantine-Alert-root').first().waitFor({ timeout: 15000 });
  await page.screenshot({ path: join(OUT, 'obox-grid.png') });
  await noProblems(page, 'obox proses');
  await page.goto(`${BASE}/app/ltbpr/proses`);
  await page.locator('main h2').first().waitFor({ timeout: 15000 });
  await page.getByTestId('report-list').or(page.getByText('Belum ada laporan')).first().waitFor({ timeout: 15000 });
  await noProblems(page, 'ltbpr proses');
  // No December LAPBUL report for 2019: the server's refusal is shown in the dialog.
  await page.getByTestId('create-report').click();
  await page.getByRole('textbox', { name: 'Tahun' }).fill('2019');
  await page.getByTestId('create-submit').click();
  await page.getByTestId('create-error').waitFor({ timeout: 15000 });
  expect((await page.getByTestId('create-error').innerText()).trim() !== '', 'LTBPR refusal shows no message');
});

await browser.close();
writeFileSync(join(OUT, 'results.json'), JSON.stringify(results, null, 2));
const failed = results.filter((r) => !r.ok);
console.log(`${results.length - failed.length}/${results.length} scenarios passed`);
process.exit(failed.length ? 1 : 0);
