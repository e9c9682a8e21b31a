#!/usr/bin/env bash
# The SQL console asked for a result of about 300 MiB, as wide rows and as many
# narrow ones: what it answers (its rows, its size, the cut it says) beside the
# server's resident memory before and at its peak (VmHWM, started over just
# before). The console cuts a result at its byte cap as it reads it, so the peak
# should stay far below the result's size. Not a test: run by hand on the test
# server.
#
#   TARVIK_TEST_DB_HOST=127.0.0.1 TARVIK_TEST_DB_PORT=3307 TARVIK_TEST_DB_USER=root \
#     bash bench/sql_console/run.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
db=tarvik_bench_console
source bench/demo_server.sh

rss() { awk -v k="$1:" '$1 == k { print int($2 / 1024) }' /proc/$server/status; }
ask() {
  curl -s -XPOST "http://127.0.0.1:$port/api/raw-query" -H "Authorization: Bearer $token" \
    -d "{\"query\": \"$1\"}" -o "$work/reply.json" -w '%{size_download}'
}
# The console's account is made at start; wait until it answers.
for _ in $(seq 1 100); do
  ask "SELECT 1" >/dev/null
  grep -q '"responseCode":"00"' "$work/reply.json" && break
  sleep 0.3
done
for query in "SELECT REPEAT('x', 1048576) AS x FROM seq_1_to_300" \
  "SELECT seq, REPEAT('y', 1000) AS y FROM seq_1_to_300000"; do
  before=$(rss VmRSS)
  echo 5 >/proc/$server/clear_refs
  start=$(date +%s.%N)
  size=$(ask "$query")
  secs=$(echo "$(date +%s.%N) - $start" | bc)
  peak=$(rss VmHWM)
  said=$(node -e 'const j=JSON.parse(require("fs").readFileSync(process.argv[1]));
    console.log(`code ${j.responseCode}, ${(j.responseData||[]).length} rows: ${j.responseMessage}`)' "$work/reply.json")
  printf '%s\n  reply %.1f MiB in %.1f s; %s\n  server resident %d MiB before, %d MiB at the peak (+%d MiB)\n' \
    "$query" "$(echo "$size / 1048576" | bc -l)" "$secs" "$said" "$before" "$peak" $((peak - before))
done
