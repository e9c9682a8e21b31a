import { expect, go, login, noProblems, runLapbulForm01, shot, UI_WAIT } from '../lib.mjs';

export const title = 'LAPBUL workbook waiting for its turn: the page shows the server words until the turn comes or the download ends';

const WORDS = 'Urutan ke-2 dalam antrean ekspor; 4 ekspor lain sedang berjalan';

export default async function (page) {
  await login(page, 'admin', 'admin');
  await runLapbulForm01(page);
  await go(page, '/app/lapbul-bpr/report');
  await page.locator('[data-testid=grid] [role=row][data-row-id]').first().waitFor();
  await page.getByRole('tab', { name: /Unduh/ }).click();

  // A full house on the server, played by the browser: the confirmed workbook
  // request is held, and the wait route answers for it as the server does while
  // an export waits. The route's own answers are the HTTP tests' part.
  let waiting = true;
  let release = () => {};
  let outcome = 'continue';
  const books = [];
  const asked = [];
  await page.route((url) => url.pathname.endsWith('/export') && url.searchParams.has('konfirmasiBelumFinal'), async (route) => {
    books.push(route.request().headers()['x-unduhan-id']);
    await new Promise((r) => { release = r; });
    if (outcome === 'abort') await route.abort();
    else await route.continue();
  });
  await page.route('**/api/unduhan/status?**', async (route) => {
    asked.push(new URL(route.request().url()).searchParams.get('id'));
    const responseData = waiting ? { menunggu: true, keterangan: WORDS } : { menunggu: false, keterangan: '' };
    await route.fulfill({ json: { responseCode: '00', responseMessage: 'ok', responseData } });
  });
  const notice = page.locator('.mantine-Notification-root', { hasText: 'Unduhan — Menunggu giliran…' });
  const ask = async () => {
    await page.getByRole('button', { name: /^Workbook Form 01 / }).click();
    await page.getByTestId('confirm-text').waitFor();
    await page.getByTestId('confirm-change').click();
    await notice.waitFor({ timeout: UI_WAIT });
    const words = await notice.innerText();
    expect(words.includes(WORDS), `the notice reads: ${words}`);
  };

  // Waiting, then its turn: the notice goes while the workbook is still being made, and the file arrives.
  const download = page.waitForEvent('download', { timeout: UI_WAIT * 2 });
  await ask();
  const id = books.at(-1);
  expect(/^[0-9a-f]{32}$/.test(id ?? ''), `the workbook request named itself ${id}`);
  expect(asked.length > 0 && asked.every((a) => a === id), `the page asked about ${asked.join(', ')}, not only ${id}`);
  await shot(page, 'lapbul-download-waits.png');
  waiting = false;
  await notice.waitFor({ state: 'detached', timeout: UI_WAIT });
  release();
  const dl = await download;
  expect(dl.suggestedFilename().endsWith('.xlsx'), `downloaded ${dl.suggestedFilename()}`);
  await noProblems(page, 'download after its turn', ['status of 409']);

  // Waiting, then the download fails: the notice goes with it, under a new id.
  waiting = true;
  outcome = 'abort';
  asked.length = 0;
  await ask();
  expect(books.at(-1) !== id, 'a second download reused the first one\'s id');
  release();
  await notice.waitFor({ state: 'detached', timeout: UI_WAIT });
  await noProblems(page, 'download cut while waiting', ['status of 409', 'net::ERR_FAILED']);
}
