#!/usr/bin/env bash
# Cross-builds the programs for 64-bit Windows (Debian 12, as root; installs what
# it needs): the libraries once into a cache outside the clone, then
# tarvik-server.exe and tarvik-demobank.exe into build-windows/, packed with the
# Connector/C DLL and BACA-SAYA.txt as build-windows/TARVIK-<version>-windows-x64.zip.
# With --tests, also the test programs that the test command runs under Wine
# (build-windows/tests/windows/).
set -euo pipefail
{
cd "$(dirname "$0")/.."
tests=OFF
targets=(tarvik-server tarvik-demobank)
if [ "${1:-}" = --tests ]; then
  tests=ON
  targets+=(tarvik_osx_test close-window tarvik-update-probe)
fi
bash scripts/deps.sh --windows
prefix=$(bash scripts/windows/deps.sh | tail -n 1)

out=build-windows
cmake -S . -B "$out" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" -DTARVIK_WINDOWS_PREFIX="$prefix" \
  -DCMAKE_BUILD_TYPE=Release -DTARVIK_TESTS=OFF -DTARVIK_WINDOWS_TESTS=$tests >/dev/null
cmake --build "$out" -j"${TARVIK_JOBS:-$(nproc)}" --target "${targets[@]}"

# The version the updater reports is the package's.
version=$(sed -n 's/.*kVersion = "\([^"]*\)".*/\1/p' internal/service/maintenance/updater_service.cpp)
name=TARVIK-$version-windows-x64
stage=$out/package/$name
rm -rf "$out/package" "$out/$name.zip"
mkdir -p "$stage"
cp "$out/cmd/server/tarvik-server.exe" "$out/tools/demobank/tarvik-demobank.exe" "$prefix/bin/libmariadb.dll" "$stage/"
# Notepad on Windows Server 2016 shows a file without carriage returns as one line.
sed "s/@VERSION@/$version/; s/\$/\r/" scripts/windows/BACA-SAYA.txt >"$stage/BACA-SAYA.txt"
(cd "$out/package" && cmake -E tar cf "../$name.zip" --format=zip "$name")
echo "$out/$name.zip"
exit 0
}
