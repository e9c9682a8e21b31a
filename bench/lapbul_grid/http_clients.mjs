// 50 clients at once against the Form 06 grid route of a running server: each
// round sends 50 requests together and waits for all; gives requests/s and the
// p50/p95 of a request. Used by http_clients.sh.
const base = process.env.BASE_URL;
const token = process.env.TOKEN;
const prefix = process.env.PREFIX;
const total = Number(process.env.ROWS || 1000000);
const clients = 50;
const rounds = 4;

function pct(v, p) {
  const s = [...v].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.round(p * (s.length - 1)))];
}

async function one(page, filter) {
  const q = new URLSearchParams({ prefixTable: prefix, page: String(page), limit: '100', withTotal: 'true', ...filter });
  const t0 = performance.now();
  const r = await fetch(`${base}/api/lapbul/form0600?${q}`, { headers: { Authorization: `Bearer ${token}` } });
  const j = await r.json();
  if (!r.ok || !j.rows || j.rows.length === 0) throw new Error(`page ${page}: HTTP ${r.status} ${JSON.stringify(j).slice(0, 200)}`);
  return performance.now() - t0;
}

async function mix(name, pageOf, filter = {}) {
  const lat = [];
  let wall = 0;
  for (let round = 0; round < rounds; round++) {
    const t0 = performance.now();
    const got = await Promise.all(Array.from({ length: clients }, (_, i) => one(pageOf(i, round), filter)));
    wall += performance.now() - t0;
    lat.push(...got);
  }
  const rate = (clients * rounds) / (wall / 1000);
  console.log(`${name}: ${rate.toFixed(1)} requests/s, p50 ${pct(lat, 0.5).toFixed(1)} ms, p95 ${pct(lat, 0.95).toFixed(1)} ms`);
}

const pages = Math.min(10000, Math.ceil(total / 100));
async function single(name, page, filter = {}) {
  const lat = [];
  for (let i = 0; i < 6; i++) lat.push(await one(page, filter));
  console.log(`${name}: first ${lat[0].toFixed(1)} ms, p50 of the next 5 ${pct(lat.slice(1), 0.5).toFixed(1)} ms`);
}
await single('page 1', 1);
await single('page 5000', Math.min(5000, pages));
await single('sandi_kantor list, page 1', 1, { sandi_kantor: '001,002' });
await single('baki_debet >= 10000000, page 1', 1, { baki_debet: '>= 10000000' });
await mix('50 clients, pages 1..10,000 spread', (i, r) => 1 + ((i * 7919 + r * 104729) % pages));
await mix('50 clients, page 1 each', () => 1);
await mix('50 clients, sandi_kantor list, pages spread', (i, r) => 1 + ((i * 7919 + r * 104729) % Math.max(1, Math.floor(total / 1500))),
  { sandi_kantor: '001,002' });
