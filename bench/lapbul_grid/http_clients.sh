#!/usr/bin/env bash
# 50 clients at once over HTTP against the real server's Form 06 grid, on the
# rows `tarvik-bench-lapbul-grid ROWS 1` left in place (its form table, customers
# and loans are copied into a demo bank's report). Run by hand after a build:
#   TARVIK_TEST_DB_HOST=127.0.0.1 TARVIK_TEST_DB_PORT=33306 TARVIK_TEST_DB_USER=root bash bench/lapbul_grid/http_clients.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
db=benchgridhttp
src=tarvik_bench_grid
source bench/demo_server.sh
t="\`${db}_pelaporan\`.\`202402_0_lbi_2018_06\`"
cols=$(my -N -e "SELECT GROUP_CONCAT(CONCAT('\`', COLUMN_NAME, '\`') ORDER BY ORDINAL_POSITION) FROM information_schema.COLUMNS
  WHERE TABLE_SCHEMA = '${src}_pelaporan' AND TABLE_NAME = '202601_0_lbi_2018_06' AND COLUMN_NAME IN
  (SELECT COLUMN_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = '${db}_pelaporan' AND TABLE_NAME = '202402_0_lbi_2018_06')")
rows=$(my -N -e "SELECT COUNT(*) FROM \`${src}_pelaporan\`.\`202601_0_lbi_2018_06\`")
echo "copying $rows form rows, their customers and loans"
my -e "DELETE FROM $t; INSERT INTO $t ($cols) SELECT $cols FROM \`${src}_pelaporan\`.\`202601_0_lbi_2018_06\`;
  ALTER TABLE $t ADD KEY k_rek (no_rekening), ADD KEY k_cif (nomor_cif), ADD KEY k_kantor (sandi_kantor);
  INSERT IGNORE INTO \`$db\`.nasabah (nasabah_id, nama_nasabah, no_cif_slik) SELECT nasabah_id, nama_nasabah, no_cif_slik FROM \`$src\`.nasabah;
  INSERT IGNORE INTO \`$db\`.kredit (no_rekening, nasabah_id) SELECT no_rekening, nasabah_id FROM \`$src\`.kredit;
  ANALYZE TABLE $t"  >/dev/null
[ -n "${TARVIK_BENCH_HOLD:-}" ] && { echo "http://127.0.0.1:$port $token"; sleep "$TARVIK_BENCH_HOLD"; }
BASE_URL="http://127.0.0.1:$port" TOKEN="$token" PREFIX=202402_0 ROWS="$rows" node bench/lapbul_grid/http_clients.mjs
