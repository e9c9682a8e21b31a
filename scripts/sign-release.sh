#!/usr/bin/env bash
# Signs a release of the program for the self-update and prints the members of
# its entry in the update manifest's "platforms": the SHA-256 "checksum" of the
# executable and the Ed25519 "signature" the updater checks with the release
# key built into the program. The public key of the private key given is
# printed on standard error, to compare with the build's TARVIK_UPDATE_PUBLIC_KEY.
#
#   bash scripts/sign-release.sh PRIVATE_KEY EXECUTABLE VERSION [ENTRY_KEY]
#
# PRIVATE_KEY: the release key (openssl genpkey -algorithm ed25519), kept off
# this repository and off the build machines; a key inside the clone is refused.
# VERSION: the manifest's "version", as written there. ENTRY_KEY: the key the
# entry stands under in "platforms" (default windows-amd64).
set -euo pipefail
if [ $# -lt 3 ] || [ $# -gt 4 ]; then
  echo "usage: bash scripts/sign-release.sh PRIVATE_KEY EXECUTABLE VERSION [ENTRY_KEY]" >&2
  exit 2
fi
key=$1 exe=$2 version=$3 entry=${4:-windows-amd64}
root=$(cd "$(dirname "$0")/.." && pwd -P)
[ -f "$key" ] || { echo "no private key at $key" >&2; exit 1; }
[ -f "$exe" ] || { echo "no executable at $exe" >&2; exit 1; }
case "$(cd "$(dirname "$key")" && pwd -P)/" in
  "$root"/*) echo "the private key must not lie inside the repository ($root)" >&2; exit 1 ;;
esac
hex() { od -An -v -tx1 | tr -d ' \n'; }
sha=$(sha256sum "$exe" | cut -d' ' -f1)
msg=$(mktemp)
trap 'rm -f "$msg"' EXIT
printf 'tarvik-update-v1\n%s\n%s\n%s\n' "$entry" "$version" "$sha" >"$msg"
sig=$(openssl pkeyutl -sign -rawin -inkey "$key" -in "$msg" | hex)
[ ${#sig} -eq 128 ] || { echo "openssl made no Ed25519 signature (is $key an ed25519 key?)" >&2; exit 1; }
echo "public key: $(openssl pkey -in "$key" -pubout -outform DER | tail -c 32 | hex)" >&2
printf '"checksum": "sha256:%s",\n"signature": "%s"\n' "$sha" "$sig"
