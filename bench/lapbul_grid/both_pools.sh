#!/usr/bin/env bash
# Runs the grid benchmark on two throwaway MariaDB servers, one after the other:
# one with MariaDB's default 128 MiB buffer pool, the size many banks' servers
# keep, and one whose pool holds the whole form (2 GiB unless
# TARVIK_BENCH_LARGE_POOL says otherwise). Each server is stopped and removed
# after its run. Not a test: run by hand.
#
#   bench/lapbul_grid/both_pools.sh build/bench/lapbul_grid/tarvik-bench-lapbul-grid [rows]
#   (TARVIK_BENCH_PORT: the servers' port, 33410 unless set)
set -euo pipefail
bench=$(realpath "$1")
rows=${2:-1000000}
root=$(cd "$(dirname "$0")/../.." && pwd)
port=${TARVIK_BENCH_PORT:-33410}
status=0
for pool in 128M "${TARVIK_BENCH_LARGE_POOL:-2G}"; do
  dir=$(mktemp -d /tmp/tarvik-bench-pool-XXXXXX)
  TARVIK_DB_THROWAWAY=1 TARVIK_DB_BUFFER_POOL="$pool" bash "$root/scripts/mariadb.sh" start "$dir" "$port"
  echo "== innodb_buffer_pool_size $pool"
  TARVIK_TEST_DB_HOST=127.0.0.1 TARVIK_TEST_DB_PORT="$port" TARVIK_TEST_DB_USER=root "$bench" "$rows" || status=$?
  bash "$root/scripts/mariadb.sh" stop "$dir"
  rm -rf "$dir"
done
exit "$status"
