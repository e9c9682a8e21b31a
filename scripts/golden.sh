#!/usr/bin/env bash
# Regenerates the golden results of the demo road (tests/golden/demo_road): builds
# the road's test, starts a throwaway MariaDB, runs the road on every shape and
# writes what it computed in place of the kept files (AsGenerated whole, each other
# shape as the files that differ from it). Review `git diff tests/golden`
# and say in the commit why the figures changed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh --tests
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DTARVIK_TESTS=ON >/dev/null
cmake --build build -j"$(nproc)" --target demo_road_test

dir=.local/goldendb
port=${TARVIK_GOLDEN_DB_PORT:-33308}
bash scripts/mariadb.sh stop "$dir"
rm -rf "$dir"
trap 'bash scripts/mariadb.sh stop "$dir"' EXIT
TARVIK_DB_THROWAWAY=1 bash scripts/mariadb.sh start "$dir" "$port"
export TARVIK_TEST_DB_HOST=127.0.0.1 TARVIK_TEST_DB_PORT=$port TARVIK_TEST_DB_USER=root TARVIK_GOLDEN_UPDATE=1
# The bank as generated first: every other shape keeps only its difference from
# it. Then the shapes side by side; each writes only its own folder.
ctest --test-dir build -R '^Shapes/DemoRoad\..*/AsGenerated' --output-on-failure --timeout 900
ctest --test-dir build -R '^Shapes/DemoRoad\.' -E '/AsGenerated' --output-on-failure -j6 --timeout 900
git status --short tests/golden
