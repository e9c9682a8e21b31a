// The JavaScript the first page loads (index.html's module script and its
// preloaded imports), gzipped, against the 350 KiB goal; the module pages and the
// icon set load later and are listed apart.
//   node bench/web_ui/bundle_size.mjs [build/web-dist]
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';

const dir = process.argv[2] ?? 'build/web-dist';
const html = readFileSync(join(dir, 'index.html'), 'utf8');
const first = new Set([...html.matchAll(/(?:src|href)="\.\/(assets\/[^"]+\.js)"/g)].map((m) => m[1]));
const gz = (f) => gzipSync(readFileSync(join(dir, f)), { level: 9 }).length;
const kib = (n) => `${(n / 1024).toFixed(1)} KiB`;

let total = 0;
console.log('first page:');
for (const f of first) {
  const n = gz(f);
  total += n;
  console.log(`  ${f}  ${kib(n)} gzipped`);
}
const later = readdirSync(join(dir, 'assets')).filter((f) => f.endsWith('.js') && !first.has(`assets/${f}`));
const laterSizes = later.map((f) => [f, gz(`assets/${f}`)]).sort((a, b) => b[1] - a[1]);
console.log(`later (${later.length} chunks, largest first):`);
for (const [f, n] of laterSizes.slice(0, 8)) console.log(`  assets/${f}  ${kib(n)} gzipped`);
console.log(`first page JavaScript: ${kib(total)} gzipped (goal: under 350 KiB) ${total < 350 * 1024 ? 'OK' : 'OVER'}`);
