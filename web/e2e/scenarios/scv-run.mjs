import { expect, go, JOB_WAIT, login, noProblems, shot } from '../lib.mjs';

export const title = 'SCV process: the four computations in order, DN and updateData run to the end';

export default async function (page) {
  await login(page, 'admin', 'admin');
  await go(page, '/app/scv/proses');
  await page.locator('[data-prefix="202401_0"] input[type=radio]').check();
  const tasks = await page.locator('[data-testid=scv-tasks] [data-task]').evaluateAll((els) => els.map((e) => e.getAttribute('data-task')));
  expect(tasks.join() === 'DN,DK,DS,updateData', `SCV tasks read ${tasks.join()}`);
  await page.locator('input[data-code="DK"]').uncheck();
  await page.locator('input[data-code="DS"]').uncheck();
  await page.getByTestId('run-scv').click();
  const step = (code) => page.locator(`[data-testid=run-steps] [data-code="${code}"]`);
  await page.locator('[data-testid=run-steps] [data-code="updateData"]:is([data-state=done],[data-state=error],[data-state=stopped],[data-state=skipped])')
    .waitFor({ timeout: JOB_WAIT });
  const states = await page.locator('[data-testid=run-steps] [data-code]').evaluateAll((els) => els.map((e) => `${e.getAttribute('data-code')}:${e.getAttribute('data-state')}`));
  expect(states.join() === 'DN:done,updateData:done', `SCV run ended ${states.join()}: ${await page.getByTestId('run-steps').innerText()}`);
  expect((await step('DN').innerText()).includes('nasabah disimpan'), `DN ends with ${await step('DN').innerText()}`);
  await shot(page, 'scv-proses-run.png');
  await noProblems(page, 'scv proses run');
}
