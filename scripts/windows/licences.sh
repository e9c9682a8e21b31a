#!/usr/bin/env bash
# Writes the licence texts of every library the Windows package carries into
# OUT (the package's LISENSI folder): for each C/C++ source package built into
# it (PREFIX/VERSIONS) and each toolchain package used as it is (PREFIX/MANIFEST),
# Debian's copyright file of that package with the common licence texts it
# refers to; for the web UI, the licence of every npm package its bundle is
# made of (the production dependencies of web/package-lock.json).
set -euo pipefail
prefix=$1
out=$2
root=$(cd "$(dirname "$0")/../.." && pwd)
mkdir -p "$out"
# shellcheck source=scripts/windows/licence_texts.sh
source "$root/scripts/windows/licence_texts.sh"

# Debian's copyright of a source package: that of one of its installed binary
# packages (the Linux build installed each library's development package).
copyright_of_source() {
  local bin
  for bin in $(dpkg-query -W -f='${binary:Package} ${source:Package} ${Status}\n' 2>/dev/null |
                 awk -v s="$1" '$2 == s && $NF == "installed" { sub(/:.*/, "", $1); print $1 }'); do
    [ -f "/usr/share/doc/$bin/copyright" ] && { echo "/usr/share/doc/$bin/copyright"; return; }
  done
  return 1
}

# GoogleTest serves the tests only; nothing of it is in the package.
while read -r src _; do
  [ "$src" = googletest ] && continue
  file=$(copyright_of_source "$src") || { echo "no copyright file of the source package $src" >&2; exit 1; }
  write_licence "$src" "$file" "$out"
done <"$prefix/VERSIONS"
while read -r pkg _; do
  case $pkg in libz-mingw-w64-dev | g++-mingw-w64-x86-64-posix | mingw-w64-x86-64-dev) ;; *) continue ;; esac
  [ -f "/usr/share/doc/$pkg/copyright" ] || { echo "no copyright file of $pkg" >&2; exit 1; }
  write_licence "$pkg" "/usr/share/doc/$pkg/copyright" "$out"
done <"$prefix/MANIFEST"

python3 - "$root/web" <<'PY' | sed 's/$/\r/' >"$out/antarmuka-web.txt"
import json, os, sys
web = sys.argv[1]
# A package that names MIT without shipping its text (Mantine's) gets the text
# of that licence with the copyright holder its package.json names.
MIT = """Copyright (c) {holder}

Permission is hereby granted, free of charge, to any person obtaining a copy
of this software and associated documentation files (the "Software"), to deal
in the Software without restriction, including without limitation the rights
to use, copy, modify, merge, publish, distribute, sublicense, and/or sell
copies of the Software, and to permit persons to whom the Software is
furnished to do so, subject to the following conditions:

The above copyright notice and this permission notice shall be included in all
copies or substantial portions of the Software.

THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR
IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY,
FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE
AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER
LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM,
OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN THE
SOFTWARE."""


def holder(folder, name):
    try:
        author = json.load(open(os.path.join(folder, "package.json"))).get("author")
    except OSError:
        author = None
    if isinstance(author, dict):
        author = author.get("name")
    return author or f"the {name} authors"
lock = json.load(open(f"{web}/package-lock.json"))["packages"]
print("Paket npm di dalam antarmuka web (tarvik-server.exe, tarvik-server-console.exe) dan lisensinya.")
for path, meta in sorted(lock.items()):
    if not path.startswith("node_modules/") or meta.get("dev") or meta.get("optional"):
        continue
    name = path.split("node_modules/")[-1]
    folder = os.path.join(web, path)
    texts = [f for f in sorted(os.listdir(folder)) if f.upper().startswith(("LICENSE", "LICENCE", "COPYING"))] \
        if os.path.isdir(folder) else []
    print(f"\n==== {name} {meta.get('version', '')} ({meta.get('license', 'lisensi tidak disebut')}) ====\n")
    if not texts and meta.get("license") == "MIT":
        print(MIT.format(holder=holder(folder, name)))
    elif not texts:
        sys.exit(f"{name}: no licence text and no known licence ({meta.get('license')})")
    for f in texts:
        print(open(os.path.join(folder, f), encoding="utf-8", errors="replace").read().rstrip())
PY

# Every licence a shipped part names is in the folder.
check_licences "$out"
