import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { callApi, downloadAfterQuestion, expect, go, login, noProblems, OUT, PREFIX, runLapbulForm01, shot } from '../lib.mjs';

export const title = 'LAPBUL form workbook: downloaded, one cell changed, uploaded: asks naming the rows, leaves that one change';

// The text of each cell of a worksheet's rows, by row number and column letters.
function sheetCells(dir) {
  const xml = readFileSync(join(dir, 'xl/worksheets/sheet1.xml'), 'utf8');
  let shared = [];
  try {
    shared = [...readFileSync(join(dir, 'xl/sharedStrings.xml'), 'utf8').matchAll(/<si>(.*?)<\/si>/gs)]
      .map((m) => [...m[1].matchAll(/<t[^>]*>([^<]*)<\/t>/g)].map((t) => t[1]).join(''));
  } catch { /* inline strings only */ }
  const rows = new Map();
  for (const c of xml.matchAll(/<c r="([A-Z]+)(\d+)"([^>]*?)(?:\/>|>(.*?)<\/c>)/gs)) {
    const [, col, row, attrs, body = ''] = c;
    const v = /<v>([^<]*)<\/v>/.exec(body)?.[1] ?? '';
    const text = /t="s"/.test(attrs) ? shared[Number(v)] : /t="inlineStr"/.test(attrs)
      ? [...body.matchAll(/<t[^>]*>([^<]*)<\/t>/g)].map((t) => t[1]).join('') : v;
    if (!rows.has(row)) rows.set(row, new Map());
    rows.get(row).set(col, text);
  }
  return { xml, rows };
}

export default async function (page) {
  await login(page, 'admin', 'admin');
  await runLapbulForm01(page);
  // Every row of the form's table (the grid leaves the template's headings out).
  const read = async () => (await callApi(page, 'GET', `/api/lapbul/raw-select?prefixTable=${PREFIX}&table=lbi_2018_01`)).json.responseData;
  const before = await read();
  const target = before.find((r) => r.sandi_kantor === '000' && Number(r.jumlah) > 0);
  expect(target, 'Form 01 holds no amount of office 000');
  const changed = Number(target.jumlah) + 12345;

  await go(page, '/app/lapbul-bpr/report');
  await page.locator('[data-testid=grid] [role=row][data-row-id]').first().waitFor();
  await page.getByRole('tab', { name: /Unduh/ }).click();
  // Form 01 ran, Update Data did not: its workbook asks first.
  const dl = await downloadAfterQuestion(page, () => page.getByRole('button', { name: /^Workbook Form 01 / }).click(),
    'Update Data belum dijalankan');
  // The refusal before the question is the page's ordinary state.
  await noProblems(page, 'download asked', ['status of 409']);
  const book = join(OUT, 'form01.xlsx');
  await dl.saveAs(book);

  // Corrected in a spreadsheet: the one amount, nothing else.
  const dir = resolve(OUT, 'form01-book');
  rmSync(dir, { recursive: true, force: true });
  mkdirSync(dir, { recursive: true });
  execFileSync('unzip', ['-q', '-o', resolve(book), '-d', dir]);
  const { xml, rows } = sheetCells(dir);
  const head = rows.get('1');
  const letter = (name) => [...head].find(([, t]) => t === name)?.[0];
  const idCol = letter('id');
  const amountCol = letter('jumlah');
  expect(idCol && amountCol, `the sheet's header lacks id or jumlah: ${[...head.values()].join(',')}`);
  const rowNum = [...rows].find(([n, cells]) => n !== '1' && cells.get(idCol) === String(target.id))?.[0];
  expect(rowNum, `row ${target.id} is not in the workbook`);
  const ref = `${amountCol}${rowNum}`;
  const edited = xml.replace(new RegExp(`<c r="${ref}"([^>]*?)(?:/>|>.*?</c>)`, 's'),
    (_, attrs) => `<c r="${ref}"${attrs.replace(/\s*t="\w+"/, '')}><v>${changed}</v></c>`);
  expect(edited !== xml, `cell ${ref} not found`);
  writeFileSync(join(dir, 'xl/worksheets/sheet1.xml'), edited);
  const corrected = resolve(OUT, 'form01-corrected.xlsx');
  rmSync(corrected, { force: true });
  execFileSync('zip', ['-q', '-X', '-r', corrected, '.'], { cwd: dir });

  // The import reads the file first and asks, naming the form and its rows.
  await page.locator('main input[type=file]').setInputFiles(corrected);
  await page.getByTestId('import-workbook').click();
  const n = before.length.toLocaleString('id-ID');
  const ask = await page.getByTestId('confirm-text').innerText();
  expect(ask.includes(`Form 01 Laporan Posisi Keuangan (${n} baris, menggantikan ${n} baris)`), `the question reads: ${ask}`);
  await shot(page, 'lapbul-workbook-question.png');
  await page.getByTestId('confirm-change').click();
  const answer = page.getByTestId('import-answer');
  await answer.waitFor({ timeout: 90000 });
  const said = await answer.innerText();
  expect(said.startsWith('Import excel berhasil'), `the import answered: ${said}`);

  // Every row as it was, but the one amount.
  const after = await read();
  expect(after.length === before.length, `Form 01 holds ${after.length} rows, before ${before.length}`);
  const byId = new Map(after.map((r) => [String(r.id), r]));
  for (const r of before) {
    const now = byId.get(String(r.id));
    const want = String(r.id) === String(target.id) ? { ...r, jumlah: now?.jumlah } : r;
    expect(JSON.stringify(now) === JSON.stringify(want), `row ${r.id} changed: ${JSON.stringify(r)} -> ${JSON.stringify(now)}`);
  }
  expect(Number(byId.get(String(target.id)).jumlah) === changed, `the corrected amount reads ${byId.get(String(target.id)).jumlah}, not ${changed}`);
  await noProblems(page, 'lapbul workbook');
}
