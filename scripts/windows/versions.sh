#!/usr/bin/env bash
# Prints VERSI.txt of the Windows package: the version of every library inside
# it. VERSION is the program's; PREFIX the cache folder scripts/windows/deps.sh
# built the libraries into (its VERSIONS names the source packages built, its
# MANIFEST the toolchain packages used as they are).
set -euo pipefail
version=$1
prefix=$2
root=$(cd "$(dirname "$0")/../.." && pwd)

# What each source package gives the programs.
declare -A what=(
  [mariadb]="MariaDB Connector/C (libmariadb.dll, LGPL)"
  [libxlsxwriter]="libxlsxwriter"
  [libzip]="libzip"
  [expat]="expat"
  [re2]="RE2"
  [curl]="libcurl (Schannel)"
  [openssl]="OpenSSL libcrypto"
  [cpp-httplib]="cpp-httplib"
  [nlohmann-json3]="nlohmann-json"
  [howardhinnant-date]="date (Howard Hinnant)"
)
declare -A toolchain=(
  [libz-mingw-w64-dev]="zlib"
  [g++-mingw-w64-x86-64-posix]="libgcc, libstdc++ (GCC mingw-w64)"
  [mingw-w64-x86-64-dev]="mingw-w64 runtime, winpthread"
)

echo "TARVIK $version untuk Windows (64-bit): versi pustaka di dalam paket"
echo
echo "Pustaka C/C++, dibangun dari paket sumber Debian 12 (nama paket sumber dan"
echo "versinya). Semuanya ada di dalam program kecuali libmariadb.dll."
# The version the Linux build uses, which deps.sh asked for (MANIFEST); when the
# registry no longer held it, deps.sh built another (VERSIONS). That is said
# here and in the build's output, never passed over.
asked_of() { awk -v s="$1" '$1 == s { print $2; exit }' "$prefix/MANIFEST"; }
while read -r src ver; do
  [ -n "${what[$src]:-}" ] || continue  # GoogleTest serves the tests only
  asked=$(asked_of "$src")
  if [ -n "$asked" ] && [ "$asked" != "$ver" ]; then
    printf '  %s: %s %s (BUKAN versi yang diminta, %s: versi itu tidak ada lagi di registri Debian)\n' \
      "${what[$src]}" "$src" "$ver" "$asked"
    echo "warning: the package carries $src $ver, not $asked (the version the Linux build uses; the registry no longer holds it)" >&2
  else
    printf '  %s: %s %s\n' "${what[$src]}" "$src" "$ver"
  fi
done <"$prefix/VERSIONS"
echo
echo "Dari paket Debian 12 apa adanya, di dalam program:"
while read -r pkg ver; do
  [ -n "${toolchain[$pkg]:-}" ] || continue
  printf '  %s: %s %s\n' "${toolchain[$pkg]}" "$pkg" "$ver"
done <"$prefix/MANIFEST"
echo
echo "Antarmuka web, di dalam tarvik-server.exe dan tarvik-server-console.exe"
echo "(paket npm dan versinya):"
python3 - "$root/web" <<'PY'
import json, sys
web = sys.argv[1]
deps = json.load(open(f"{web}/package.json"))["dependencies"]
lock = json.load(open(f"{web}/package-lock.json"))["packages"]
for name in sorted(deps):
    print(f"  {name} {lock['node_modules/' + name]['version']}")
PY
