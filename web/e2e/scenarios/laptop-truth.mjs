import { callApi, expect, go, login, noProblems, shot } from '../lib.mjs';

export const title = 'At 1366×768: an incomplete report, one scroll bar, formatted values, messages that match the work';

const MONTH = '(Januari|Februari|Maret|April|Mei|Juni|Juli|Agustus|September|Oktober|November|Desember)';

// Where an element lies in the window, and how far the page itself scrolls.
function layout(page, selectors) {
  return page.evaluate((sels) => {
    const out = { innerHeight: window.innerHeight, pageScroll: document.documentElement.scrollHeight - window.innerHeight };
    for (const s of sels) {
      const el = document.querySelector(s);
      const r = el?.getBoundingClientRect();
      out[s] = r ? { top: r.top, bottom: r.bottom, scrolls: el.scrollHeight > el.clientHeight } : null;
    }
    return out;
  }, selectors);
}

export default async function (page) {
  await page.setViewportSize({ width: 1366, height: 768 });
  await login(page, 'admin', 'admin');

  // The demo bank registers LAPBUL December 2024 for LTBPR with one of its tables.
  const list = await callApi(page, 'GET', '/api/reports?kode=LAPBUL');
  const dec = list.json.responseData.find((r) => r.prefix_table === '202412_0');
  expect(dec && dec.tabel_ada < dec.tabel_total, `December 2024 counted as ${dec?.tabel_ada} of ${dec?.tabel_total} tables`);

  // The report list says so and what to do; the report cannot be opened.
  await go(page, '/app/lapbul-bpr/proses');
  const row = page.locator('[data-testid=report-list] [data-prefix="202412_0"]');
  const note = row.getByTestId('report-incomplete');
  await note.waitFor();
  const said = await note.textContent();
  expect(/belum lengkap/i.test(said) && /hapus dan buat ulang/.test(said), `incomplete row says: ${said}`);
  expect(await row.getByRole('radio').isDisabled(), 'an incomplete report can be picked in the list');

  // The Report page's picker offers it disabled, with the same words; no raw server error anywhere.
  await go(page, '/app/lapbul-bpr/report');
  await page.getByTestId('report-picker').click();
  const option = page.getByRole('option', { name: /^LAPBUL Desember 2024.*belum lengkap.*hapus dan buat ulang/ });
  await option.waitFor();
  expect(await option.getAttribute('data-combobox-disabled') === 'true', 'the incomplete report is offered as a usable choice');
  await page.keyboard.press('Escape');
  expect(await page.getByText(/tidak ditemukan/).count() === 0, 'a raw "tidak ditemukan" is shown');

  // The backup list likewise.
  await go(page, '/app/backup');
  await page.getByTestId('backup-type').click();
  await page.getByRole('option', { name: /LAPBUL/ }).click();
  await page.getByTestId('backup-report').click();
  const backupOption = page.getByRole('option', { name: /^LAPBUL Desember 2024.*belum lengkap/ });
  await backupOption.waitFor();
  expect(await backupOption.getAttribute('data-combobox-disabled') === 'true', 'the backup list offers the incomplete report');
  await page.keyboard.press('Escape');

  // SLIK: the report picked on Proses is the one the Report page opens on.
  await go(page, '/app/slik/proses');
  const feb = page.locator('[data-testid=report-list] [data-prefix="202402_0"]');
  await feb.getByRole('radio').check();
  await go(page, '/app/slik/report');
  const first = page.locator('[data-testid=grid] [role=row][data-row-id]').first();
  await first.waitFor();
  await noProblems(page, 'slik report');
  await shot(page, 'laptop-slik-grid.png');

  // One scroll bar: the grid's. Its bottom and both hints lie inside the window.
  const at = await layout(page, ['[data-testid=grid]', '[data-testid=filter-hint]', '[data-testid=edit-hint]']);
  for (const s of ['[data-testid=grid]', '[data-testid=filter-hint]', '[data-testid=edit-hint]'])
    expect(at[s] && at[s].bottom <= at.innerHeight, `${s} ends at ${at[s]?.bottom} of ${at.innerHeight}: ${JSON.stringify(at)}`);
  expect(at.pageScroll <= 0, `the page scrolls ${at.pageScroll} px besides the grid`);
  expect(at['[data-testid=grid]'].scrolls, 'the grid holds all its rows without a scroll bar of its own');
  expect(at['[data-testid=grid]'].bottom - at['[data-testid=grid]'].top >= 220, 'the grid is squeezed');

  // Amounts with Indonesian separators, right-aligned; dates by name.
  const head = await callApi(page, 'GET', '/api/slik/f01?prefixTable=202402_0&page=0&limit=1');
  const raw = head.json.rows[0];
  const plafon = first.locator('[data-col=plafon]');
  const shown = await plafon.innerText();
  const want = new Intl.NumberFormat('id-ID', { maximumFractionDigits: 2, minimumFractionDigits: Number.isInteger(Number(raw.plafon)) ? 0 : 2 })
    .format(Number(raw.plafon));
  expect(shown === want, `plafon ${raw.plafon} shown as ${shown}, not ${want}`);
  expect(Number(raw.plafon) < 1000 || shown.includes('.'), `plafon ${shown} has no thousands separator`);
  expect(await plafon.evaluate((el) => getComputedStyle(el).textAlign) === 'right', 'amounts are not right-aligned');
  const mulai = await first.locator('[data-col=tanggal_mulai]').innerText();
  expect(mulai === '' || new RegExp(`^\\d{1,2} ${MONTH} \\d{4}$`).test(mulai), `tanggal_mulai shown as ${mulai}`);

  // The report list's dates and names in one form.
  await go(page, '/app/slik/proses');
  const febText = await feb.innerText();
  expect(/Pelaporan SLIK Februari 2024/.test(febText), `SLIK report named ${febText}`);
  expect(new RegExp(`\\d{1,2} ${MONTH} \\d{4} \\d{2}:\\d{2}`).test(febText), `creation date not by name: ${febText}`);

  // SCV: a participant code left at the placeholder is said at the run and at the download.
  await go(page, '/app/scv/proses');
  await page.locator('[data-testid=report-list] [data-prefix="202401_0"]').getByRole('radio').check();
  const warnRun = page.getByTestId('scv-participant-warning');
  await warnRun.waitFor();
  expect(/000000/.test(await warnRun.innerText()) && /Pengaturan/.test(await warnRun.innerText()), 'the SCV warning does not say where to set the code');
  await go(page, '/app/scv/report');
  await page.getByRole('tab', { name: /Unduh/ }).click();
  await page.getByTestId('scv-participant-warning').waitFor();
  // The settings page lists the code ready to fill.
  await go(page, '/app/scv/pengaturan');
  await page.getByTestId('scv-settings').getByText('SCV_KODE_KEPESERTAAN_LPS', { exact: true }).waitFor();

  // The scheduler's run says it records a run; its notice leaves the header free.
  await go(page, '/app/utility/scheduler');
  await page.getByRole('button', { name: 'Jalankan' }).first().click();
  const notice = page.locator('.mantine-Notification-root', { hasText: 'dicatat' });
  await notice.waitFor();
  expect(!/berhasil dimulai/.test(await notice.innerText()), 'the scheduler still says a process started');
  const box = await notice.boundingBox();
  const user = await page.getByTestId('user-name').boundingBox();
  const header = await page.locator('header').first().boundingBox();
  expect(box.y >= header.y + header.height || box.x + box.width <= user.x, `the notice covers the header: ${JSON.stringify({ box, header })}`);
  await shot(page, 'laptop-scheduler-notice.png');
  // The task's row shows the run it just recorded, and its end.
  const last = page.locator('[data-testid^=last-run-]').first();
  const recorded = await page.waitForFunction((el) => !el.innerText.trim().startsWith('-') && /SUCCESS/.test(el.innerText),
    await last.elementHandle(), { timeout: 15000 }).then(() => true, () => false);
  expect(recorded, `the scheduler's last run reads ${await last.innerText()}`);

  // The update check without a manifest is a notice, not a server fault.
  const check = await callApi(page, 'GET', '/api/updater/check');
  expect(check.status === 200 && check.json.data.configured === false, `update check answered ${check.status}: ${JSON.stringify(check.json)}`);
  await noProblems(page, 'laptop truth');
}
