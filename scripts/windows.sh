#!/usr/bin/env bash
# Cross-builds the programs for 64-bit Windows (Debian 12, as root; installs what
# it needs): the libraries once into a cache outside the clone, then
# tarvik-server.exe (windowed), tarvik-server-console.exe and tarvik-demobank.exe
# into build-windows/, packed with the Connector/C DLL, BACA-SAYA.txt,
# VERSI.txt (the version of every library inside) and LISENSI/ (their licence
# texts) as
# build-windows/TARVIK-<version>-windows-x64.zip.
# With --tests, also the test programs that the test command runs under Wine
# (build-windows/tests/windows/).
set -euo pipefail
{
cd "$(dirname "$0")/.."
tests=OFF
targets=(tarvik-server tarvik-server-console tarvik-demobank)
if [ "${1:-}" = --tests ]; then
  tests=ON
  targets+=(tarvik_osx_test tarvik-update-probe)
fi
bash scripts/deps.sh --windows
prefix=$(bash scripts/windows/deps.sh | tail -n 1)

# The public half of the release key (64 hex digits) the updater trusts; given
# on every run, so that a build without it never keeps an earlier run's. A
# build without it installs no update, and its update check says so.
key=${TARVIK_UPDATE_PUBLIC_KEY:-}
out=build-windows
cmake -S . -B "$out" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" -DTARVIK_WINDOWS_PREFIX="$prefix" \
  -DCMAKE_BUILD_TYPE=Release -DTARVIK_TESTS=OFF -DTARVIK_WINDOWS_TESTS=$tests -DTARVIK_UPDATE_PUBLIC_KEY="$key" >/dev/null
cmake --build "$out" -j"${TARVIK_JOBS:-$(nproc)}" --target "${targets[@]}"

# The version the updater reports is the package's.
version=$(sed -n 's/.*kVersion = "\([^"]*\)".*/\1/p' internal/service/maintenance/updater_service.cpp)
name=TARVIK-$version-windows-x64
stage=$out/package/$name
rm -rf "$out/package" "$out/$name.zip"
mkdir -p "$stage"
cp "$out/cmd/server/tarvik-server.exe" "$out/cmd/server/tarvik-server-console.exe" \
  "$out/tools/demobank/tarvik-demobank.exe" "$prefix/bin/libmariadb.dll" "$stage/"
# Notepad on Windows Server 2016 shows a file without carriage returns as one line.
if [ -n "$key" ]; then keep=KUNCI drop=TANPA-KUNCI; else keep=TANPA-KUNCI drop=KUNCI; fi
sed "/^@$drop@/d; s/^@$keep@//; s/@VERSION@/$version/; s/\$/\r/" scripts/windows/BACA-SAYA.txt >"$stage/BACA-SAYA.txt"
bash scripts/windows/versions.sh "$version" "$prefix" | sed 's/$/\r/' >"$stage/VERSI.txt"
bash scripts/windows/licences.sh "$prefix" "$stage/LISENSI"
(cd "$out/package" && cmake -E tar cf "../$name.zip" --format=zip "$name")
echo "$out/$name.zip"
exit 0
}
