#!/usr/bin/env bash
# The web UI benchmarks: bundle size, and the Form 06 grid over a report of many
# rows (default 1,000,000) served by the real server. Run by hand after a build:
#   TARVIK_TEST_DB_HOST=127.0.0.1 TARVIK_TEST_DB_PORT=33306 TARVIK_TEST_DB_USER=root bash bench/web_ui/run.sh [rows]
set -euo pipefail
cd "$(dirname "$0")/../.."
rows=${1:-1000000}
node bench/web_ui/bundle_size.mjs build/web-dist
db=benchweb
source bench/demo_server.sh
echo "filling Form 06 with $rows rows"
my ${db}_pelaporan -e "INSERT INTO \`202402_0_lbi_2018_06\` (flag_detail, sandi_kantor, no_rekening, nomor_cif, kualitas, baki_debet)
  SELECT 'D01', LPAD(1 + seq % 30, 3, '0'), CONCAT('K', seq), CONCAT('C', seq % 40000), 1 + seq % 5, 1000000 + seq % 9000000
  FROM seq_1_to_$rows"
cd web && BASE_URL="http://127.0.0.1:$port" PREFIX=202402_0 node ../bench/web_ui/grid_scroll.mjs
