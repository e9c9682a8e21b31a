import { createMonthly, expect, go, JOB_WAIT, login, noProblems, PERIODE, PREFIX, shot, UI_WAIT } from '../lib.mjs';

export const title = 'LAPBUL full run through a 20 s loss of the line: the page says it cannot reach the server, the run goes on and ends with every form done; a stopped server is said so';

// What the browser logs of the requests the cut failed.
const CUT = ['ERR_INTERNET_DISCONNECTED', 'ERR_CONNECTION_REFUSED', 'Failed to fetch', 'Failed to load resource'];

export default async function (page) {
  await login(page, 'admin', 'admin');
  await go(page, '/app/lapbul-bpr/proses');
  const row = await createMonthly(page, PERIODE.slice(0, 4), 'Februari', PREFIX);
  await row.locator('input[type=radio]').check();
  await page.getByRole('button', { name: 'Pilih semua' }).click();
  await page.getByTestId('run-forms').click();
  // "Pilih semua" takes Update Data, which is asked for first.
  await page.getByTestId('confirm-change').click();
  const steps = page.locator('[data-testid=run-steps] [data-state]');
  const total = await steps.count();
  // The line drops once a few forms are done, for 20 s.
  await page.locator('[data-testid=run-steps] [data-state=done]').nth(2).waitFor({ timeout: JOB_WAIT });
  await page.context().setOffline(true);
  await page.getByTestId('server-unreachable').waitFor({ timeout: UI_WAIT });
  await shot(page, 'lapbul-line-down.png');
  await page.waitForTimeout(20000);
  await page.context().setOffline(false);
  await page.getByTestId('server-unreachable').waitFor({ state: 'detached', timeout: UI_WAIT });
  await page.getByRole('button', { name: 'Tutup hasil' }).waitFor({ timeout: JOB_WAIT });
  const states = await steps.evaluateAll((els) => els.map((e) => [e.getAttribute('data-code'), e.getAttribute('data-state')]));
  const notDone = states.filter(([, s]) => s !== 'done');
  expect(states.length === total && notDone.length === 0, `after the cut these forms did not end done: ${JSON.stringify(notDone)}`);
  await shot(page, 'lapbul-line-back.png', { fullPage: true });
  await noProblems(page, 'run through the cut', CUT);

  // The server stops while a run goes on: the page says it cannot be reached, and nothing else.
  const pid = Number(process.env.E2E_SERVER_PID);
  expect(pid > 0, 'the scenario runner names the server (E2E_SERVER_PID)');
  await page.getByRole('button', { name: 'Tutup hasil' }).click();
  await page.getByRole('button', { name: 'Pilih semua' }).click();
  await page.getByTestId('run-forms').click();
  await page.getByTestId('confirm-change').click();
  await page.locator('[data-testid=run-steps] [data-state=processing]').first().waitFor({ timeout: JOB_WAIT });
  process.kill(pid, 'SIGKILL');
  await page.getByTestId('server-unreachable').waitFor({ timeout: UI_WAIT });
  const main = await page.locator('main').innerText();
  expect(!/sedang berjalan|DIHENTIKAN/i.test(main), `while the server is down the page also reads: ${main}`);
  await shot(page, 'lapbul-server-down.png');
  page.problems.splice(0);
}
