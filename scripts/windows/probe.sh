#!/usr/bin/env bash
# Builds scripts/windows/probe against the cached Windows libraries and runs it
# under wine against a MariaDB: proves the toolchain and the libraries apart
# from the programs. Usage: probe.sh [HOST PORT USER] (default 127.0.0.1 3306 root).
set -euo pipefail
cd "$(dirname "$0")/../.."
prefix=$(bash scripts/windows/deps.sh | tail -n 1)
out=build-windows/probe
cmake -S scripts/windows/probe -B "$out" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
  -DTARVIK_WINDOWS_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$out" -j"${TARVIK_JOBS:-$(nproc)}"
cp "$prefix/bin/libmariadb.dll" "$out/"
# A wine prefix of its own; its first start takes a while.
export WINEPREFIX=$PWD/$out/wine WINEDEBUG=-all
mkdir -p "$out/files"
wine "$out/probe.exe" "${1:-127.0.0.1}" "${2:-3306}" "${3:-root}" "$(winepath -w "$out/files")"
