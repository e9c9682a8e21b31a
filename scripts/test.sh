#!/usr/bin/env bash
# Installs what is missing, builds, starts a throwaway MariaDB and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh --tests
# Compiler-cache hits across clones of the repository.
export CCACHE_BASEDIR=$PWD
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DTARVIK_TESTS=ON >/dev/null
cmake --build build -j"$(nproc)"

# The Windows build (its libraries cached outside the clone) and its test
# programs; the demo road runs it under Wine with the other tests below.
zip=$(bash scripts/windows.sh --tests | tail -n 1)
export TARVIK_WINDOWS_BUILD=$PWD/build-windows/package/$(basename "$zip" .zip)
export TARVIK_WINDOWS_TESTS=$PWD/build-windows/tests/windows
# The operating-system layer's own tests, under Wine in a prefix of their own.
mkdir -p .local
wine_prefix=$PWD/.local/wine-osx
rm -rf "$wine_prefix"
WINEPREFIX=$wine_prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i >/dev/null 2>&1
# Wine's display-less driver: without a display Wine makes no top-level window.
# A desktop that wineboot left running keeps the driver it started with: end it.
WINEPREFIX=$wine_prefix WINEDEBUG=-all wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
WINEPREFIX=$wine_prefix wineserver -k || true
WINEPREFIX=$wine_prefix WINEDEBUG=-all wine "$TARVIK_WINDOWS_TESTS/tarvik_osx_test.exe" >.local/wine-osx.log 2>&1 ||
  { cat .local/wine-osx.log; echo "the Windows build's own tests failed under Wine" >&2; exit 1; }
tail -n 3 .local/wine-osx.log
WINEPREFIX=$wine_prefix wineserver -k || true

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
