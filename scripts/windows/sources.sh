#!/usr/bin/env bash
# Adds a deb-src entry for the registry the machine's own Debian entries use, so
# that `apt-get source` can fetch the Windows dependencies' sources. Does nothing
# when a deb-src entry exists already. Prints "added" when it wrote one (the
# caller then updates the package lists).
set -euo pipefail
etc=${TARVIK_APT_ETC:-/etc/apt}
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
files=()
[ -f "$etc/sources.list" ] && files+=("$etc/sources.list")
for f in "$etc"/sources.list.d/*.list "$etc"/sources.list.d/*.sources; do [ -f "$f" ] && files+=("$f"); done
[ ${#files[@]} -gt 0 ] || { echo "no apt sources under $etc" >&2; exit 1; }
if grep -qE '^[[:space:]]*(deb-src[[:space:]]|Types:.*deb-src)' "${files[@]}"; then exit 0; fi

out=
# One-line entries: only the codename's suites (bookworm, bookworm-updates,
# bookworm-security), not third-party registries that publish no sources.
lines=$(grep -hE "^[[:space:]]*deb[[:space:]]" "${files[@]}" | grep -E "[[:space:]]$codename(-[a-z]+)?[[:space:]]" |
        sed -E 's/^[[:space:]]*deb[[:space:]]/deb-src /' || true)
if [ -n "$lines" ]; then
  out=$etc/sources.list.d/tarvik-deb-src.list
  printf '%s\n' "$lines" >"$out"
fi
# deb822 stanzas (Debian 12's default): the same stanza with Types: deb-src.
stanzas=
for f in "$etc"/sources.list.d/*.sources; do
  [ -f "$f" ] || continue
  stanzas+=$(awk -v cn="$codename" '
    function flush() {
      if (n && types ~ /(^|[ \t])deb([ \t]|$)/ && enabled && suites ~ ("(^|[ \t])" cn "(-[a-z]+)?([ \t]|$)")) {
        for (i = 1; i <= n; i++) print (lines[i] ~ /^Types:/ ? "Types: deb-src" : lines[i]); print ""
      }
      n = 0; types = ""; suites = ""; enabled = 1
    }
    BEGIN { enabled = 1 }
    /^[ \t]*$/ { flush(); next }
    /^#/ { next }
    { lines[++n] = $0 }
    /^Types:/ { types = substr($0, 7) }
    /^Suites:/ { suites = substr($0, 8) }
    /^Enabled:[ \t]*no/ { enabled = 0 }
    END { flush() }' "$f")$'\n'
done
if [ -n "${stanzas//[$'\n']/}" ]; then
  out=$etc/sources.list.d/tarvik-deb-src.sources
  printf '%s' "$stanzas" >"$out"
fi
[ -n "$out" ] || { echo "no $codename entry to derive a deb-src entry from" >&2; exit 1; }
echo added
