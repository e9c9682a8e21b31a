#!/usr/bin/env bash
# Installs what is missing, builds, starts a throwaway MariaDB and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh --tests
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DTARVIK_TESTS=ON >/dev/null
cmake --build build -j"$(nproc)"

dir=.local/testdb
port=${TARVIK_TEST_DB_PORT:-33307}
bash scripts/mariadb.sh stop "$dir"
rm -rf "$dir"
trap 'bash scripts/mariadb.sh stop "$dir"' EXIT
# The server is deleted after the run: it need not sync to disk.
TARVIK_DB_THROWAWAY=1 bash scripts/mariadb.sh start "$dir" "$port"
export TARVIK_TEST_DB_HOST=127.0.0.1 TARVIK_TEST_DB_PORT=$port TARVIK_TEST_DB_USER=root
# Most tests wait on the database or the server, so a small machine still runs four at once.
jobs=$(nproc)
((jobs < 4)) && jobs=4
ctest --test-dir build --output-on-failure -j"$jobs" --timeout 600
