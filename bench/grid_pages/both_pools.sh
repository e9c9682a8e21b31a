#!/usr/bin/env bash
# Every module's grid at the large bank (bench/grid_pages/run.sh: page 1, the
# last page, a sort and a name filter, each with its total) with two InnoDB
# buffer pools, one after the other: MariaDB's default 128 MiB, the size many
# banks' servers keep, and one that holds the bank's tables (4G unless
# TARVIK_BENCH_LARGE_POOL says otherwise). Not a test: run by hand.
#
#   bash bench/grid_pages/both_pools.sh [loans] [savings] [rows per page]
#
# One private server (port TARVIK_BENCH_PORT, 33420 unless set) on a data
# folder of its own, removed at the end: the bank (150,000 loans and 1,000,000
# savings accounts unless given) is made and computed once by the whole road
# (direct, as generated), then the server is started again on the same data
# with each pool, and the grids are read from a cold start. Needs
# build/cmd/server/tarvik-server and build/tools/demobank/tarvik-demobank
# (Release), jq, bc and python3.
#
# TARVIK_BENCH_DIR names the data folder of an earlier run that holds the bank
# of the same size: the road is not run again and the folder is kept.
set -euo pipefail
cd "$(dirname "$0")/../.."
loans=${1:-150000}
savings=${2:-1000000}
limit=${3:-50}
port=${TARVIK_BENCH_PORT:-33420}
dir=${TARVIK_BENCH_DIR:-}
keep=${dir:+1}
[ -n "$dir" ] || dir=$(mktemp -d /tmp/tarvik-grid-pools-XXXXXX)
cleanup() {
  bash scripts/mariadb.sh stop "$dir" || true
  [ -n "$keep" ] || rm -rf "$dir"
}
trap cleanup EXIT
export TARVIK_TEST_DB_HOST=127.0.0.1 TARVIK_TEST_DB_PORT=$port TARVIK_TEST_DB_USER=root
TARVIK_DB_BUFFER_POOL=${TARVIK_BENCH_LARGE_POOL:-4G} bash scripts/mariadb.sh start "$dir" "$port"
if [ -z "$keep" ]; then
  echo "== the bank: $loans loans, $savings savings accounts (whole road, direct, as generated)"
  TARVIK_BENCH_DELAY_MS=0 TARVIK_ROAD_SHAPES=as-generated bash bench/whole_road/run.sh "$loans" "$savings" |
    tail -n 3
fi
my() { mariadb -h127.0.0.1 -P"$port" -uroot "$@"; }
echo "tables of the bank: $(my -N -e "SELECT CONCAT(ROUND(SUM(DATA_LENGTH + INDEX_LENGTH) / 1048576), ' MiB')
  FROM information_schema.TABLES WHERE TABLE_SCHEMA LIKE 'tarvik\_bench\_road\_${loans}%'")"
for pool in 128M "${TARVIK_BENCH_LARGE_POOL:-4G}"; do
  bash scripts/mariadb.sh stop "$dir"
  TARVIK_DB_BUFFER_POOL=$pool bash scripts/mariadb.sh start "$dir" "$port"
  echo "== innodb_buffer_pool_size $pool"
  bash bench/grid_pages/run.sh "tarvik_bench_road_$loans" "$limit"
done
