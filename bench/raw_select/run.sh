#!/usr/bin/env bash
# raw-select of a large Form 06 table over HTTP: the size of the reply on the
# wire beside the server's resident memory before the read and its peak during
# it (VmHWM, started over just before). The rows are written to the socket as
# they are read, so the peak should stay within a few tens of MiB of the start
# whatever the table's size. Not a test: run by hand on the test server.
#
#   TARVIK_TEST_DB_HOST=127.0.0.1 TARVIK_TEST_DB_PORT=3307 TARVIK_TEST_DB_USER=root \
#     bash bench/raw_select/run.sh [rows=100000] [clients=1]
#
# Every column of the table is filled (texts to their width, up to 40
# characters; numbers; dates). With clients > 1 that many reads run at once.
set -euo pipefail
cd "$(dirname "$0")/../.."
rows=${1:-100000}
clients=${2:-1}
db=tarvik_bench_rawsel
source bench/demo_server.sh
table="\`${db}_pelaporan\`.\`202402_0_lbi_2018_06\`"

# One expression per column, by its type.
exprs=$(my -N -e "SELECT GROUP_CONCAT(CASE
    WHEN COLUMN_NAME = 'id' THEN 'seq'
    WHEN DATA_TYPE IN ('varchar','char','text','mediumtext','longtext') THEN
      CONCAT('LEFT(CONCAT(''', COLUMN_NAME, ' '', seq, '' ', REPEAT('x', 40), '''), ', LEAST(COALESCE(CHARACTER_MAXIMUM_LENGTH, 40), 40), ')')
    WHEN DATA_TYPE IN ('date','datetime','timestamp') THEN '''2024-02-29'''
    WHEN DATA_TYPE IN ('int','bigint','smallint','tinyint','mediumint') THEN 'seq % 100'
    WHEN DATA_TYPE IN ('decimal','double','float') THEN 'seq * 1000.25'
    ELSE 'NULL' END ORDER BY ORDINAL_POSITION SEPARATOR ', ')
  FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = '${db}_pelaporan' AND TABLE_NAME = '202402_0_lbi_2018_06'")
my -D "${db}_pelaporan" -e "SET SESSION sql_mode = 'NO_ENGINE_SUBSTITUTION'; DELETE FROM $table;
  INSERT INTO $table SELECT $exprs FROM seq_1_to_$rows"

rss() { awk -v k="$1:" '$1 == k { print int($2 / 1024) }' /proc/$server/status; }
url="http://127.0.0.1:$port/api/lapbul/raw-select?table=lbi_2018_06&prefixTable=202402_0"
# A first read, so that what stays for good (pooled connections, caches) is there.
curl -s -H "Authorization: Bearer $token" "$url" -o /dev/null
before=$(rss VmRSS)
echo 5 >/proc/$server/clear_refs  # VmHWM starts over from now
start=$(date +%s.%N)
for _ in $(seq 1 "$clients"); do
  curl -s -H "Authorization: Bearer $token" "$url" -o /dev/null -w '%{size_download}\n' >"$work/size.$_" &
done
wait $(jobs -p | grep -v "^$server\$") 2>/dev/null || true
secs=$(echo "$(date +%s.%N) - $start" | bc)
size=$(cat "$work"/size.* | head -1)
peak=$(rss VmHWM)
printf 'raw-select lbi_2018_06: %d rows, %d client(s), %.1f MiB each on the wire, %.1f s\n' \
  "$rows" "$clients" "$(echo "$size / 1048576" | bc -l)" "$secs"
printf 'server resident: %d MiB before, %d MiB at the peak (+%d MiB)\n' "$before" "$peak" $((peak - before))
