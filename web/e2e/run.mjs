// Runs one browser scenario (a file of scenarios/) against the server at BASE_URL.
// Usage: node e2e/run.mjs SCENARIO. Writes OUT_DIR/results.json; exit 1 on a failure.
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { closeBrowser, newPage, OUT, startBrowser } from './lib.mjs';

const name = process.argv[2];
if (!name) {
  console.error('usage: node e2e/run.mjs SCENARIO (a file name of e2e/scenarios without .mjs)');
  process.exit(2);
}
const scenario = await import(`./scenarios/${name}.mjs`);
await startBrowser();
const page = await newPage();
const started = Date.now();
let result;
try {
  await scenario.default(page);
  result = { name, title: scenario.title, ok: true, ms: Date.now() - started };
  console.log(`ok   ${name}: ${scenario.title} (${result.ms} ms)`);
} catch (e) {
  const shot = join(OUT, `failure-${name}.png`);
  await page.screenshot({ path: shot, fullPage: true }).catch(() => {});
  result = { name, title: scenario.title, ok: false, ms: Date.now() - started, error: String(e.stack ?? e) };
  console.log(`FAIL ${name}: ${scenario.title}\n     ${e.stack ?? e}\n     screenshot: ${shot}`);
} finally {
  await page.context().close().catch(() => {});
  await closeBrowser();
}
writeFileSync(join(OUT, 'results.json'), JSON.stringify(result, null, 2));
process.exit(result.ok ? 0 : 1);
