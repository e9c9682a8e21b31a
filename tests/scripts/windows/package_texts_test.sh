#!/usr/bin/env bash
# The Windows package's texts, without a Windows build: LISENSI carries every
# licence text a shipped part's copyright names (the full stop of the sentence
# that names it is no part of the name), VERSI.txt and the build's output say a
# library version other than the one asked for, and BACA-SAYA names the setup
# code's file and every database the demo bank replaces.
set -uo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/tarvik-package-texts.XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

# The licence helpers, on common licence texts of the test's own.
export TARVIK_COMMON_LICENCES=$work/common
mkdir -p "$TARVIK_COMMON_LICENCES"
for lic in MPL-2.0 LGPL LGPL-2.1 GPL-2 Apache-2.0; do echo "text of $lic" >"$TARVIK_COMMON_LICENCES/$lic"; done
# shellcheck source=scripts/windows/licence_texts.sh
source "$root/scripts/windows/licence_texts.sh"

cat >"$work/xlsx-copyright" <<'TXT'
License: MPL-2.0
 On Debian systems, the full text of the Mozilla Public License version 2.0
 can be found in /usr/share/common-licenses/MPL-2.0.
License: LGPL
 See `/usr/share/common-licenses/LGPL'.
License: LGPL-2.1+
 see /usr/share/common-licenses/LGPL-2.1, or /usr/share/common-licenses/GPL-2.0 (GPL-2 in Debian).
Only the folder itself: /usr/share/common-licenses/.
TXT
[ "$(licence_names "$work/xlsx-copyright" | tr '\n' ' ')" = "GPL-2.0 LGPL LGPL-2.1 MPL-2.0 " ] ||
  fail "licence names read as: $(licence_names "$work/xlsx-copyright" | tr '\n' ' ')"
mkdir -p "$work/LISENSI"
write_licence libxlsxwriter "$work/xlsx-copyright" "$work/LISENSI" || fail "write_licence refused a complete copyright"
for lic in MPL-2.0 LGPL LGPL-2.1 GPL-2.0; do
  grep -qF "==== $lic ====" "$work/LISENSI/libxlsxwriter.txt" || fail "LISENSI/libxlsxwriter.txt lacks $lic"
done
grep -q 'text of MPL-2.0' "$work/LISENSI/libxlsxwriter.txt" || fail "the MPL-2.0 text is not in libxlsxwriter.txt"
grep -q 'text of GPL-2' "$work/LISENSI/libxlsxwriter.txt" || fail "GPL-2.0 did not find Debian's GPL-2"
grep -q $'\r$' "$work/LISENSI/libxlsxwriter.txt" || fail "libxlsxwriter.txt is not CR LF"
check_licences "$work/LISENSI" || fail "check_licences refused a complete folder"

# A licence whose text is missing stops the package instead of shipping without it.
echo "see /usr/share/common-licenses/Artistic." >"$work/perl-copyright"
if write_licence openssl "$work/perl-copyright" "$work/LISENSI" 2>"$work/err"; then
  fail "write_licence passed over a licence without its text"
fi
grep -q 'Artistic' "$work/err" || fail "the refusal does not name the licence: $(cat "$work/err")"
# A folder whose text lacks a licence it names is refused, naming both.
printf 'see /usr/share/common-licenses/MPL-2.0.\r\n' >"$work/LISENSI/half.txt"
if check_licences "$work/LISENSI" 2>"$work/err"; then fail "check_licences passed a text without its licence"; fi
grep -q 'half.txt names MPL-2.0' "$work/err" || fail "check_licences said: $(cat "$work/err")"
rm "$work/LISENSI/half.txt"

# The real copyright files of the shipped parts installed here (the Linux build
# installs each library's development package): every licence they name has a
# text on this machine.
unset TARVIK_COMMON_LICENCES
common_licences=/usr/share/common-licenses
mkdir -p "$work/real"
for pkg in libmariadb-dev libxlsxwriter-dev libzip-dev libexpat1-dev libre2-dev libcurl4-openssl-dev libssl-dev \
  libcpp-httplib-dev nlohmann-json3-dev libhowardhinnant-date-dev libz-mingw-w64-dev g++-mingw-w64-x86-64-posix \
  mingw-w64-x86-64-dev; do
  [ -f "/usr/share/doc/$pkg/copyright" ] || continue
  write_licence "$pkg" "/usr/share/doc/$pkg/copyright" "$work/real" || fail "$pkg: a licence its copyright names has no text"
done
check_licences "$work/real" || fail "the installed copyright files name a licence the folder lacks"
if [ -f "$work/real/libxlsxwriter-dev.txt" ]; then
  grep -qF '==== MPL-2.0 ====' "$work/real/libxlsxwriter-dev.txt" || fail "libxlsxwriter's MPL-2.0 text is missing"
fi

# VERSI.txt: a library built from another version than the one asked for says so.
prefix=$work/prefix
mkdir -p "$prefix"
printf 'mariadb 1:10.11.6-0+deb12u1\nlibxlsxwriter 1.1.5-1\ncurl 7.88.1-10+deb12u12\nzz-hash\n' >"$prefix/MANIFEST"
printf 'libz-mingw-w64-dev 1.2.13+dfsg-1\n' >>"$prefix/MANIFEST"
printf 'mariadb 1:10.11.11-0+deb12u1\nlibxlsxwriter 1.1.5-1\ncurl 7.88.1-10+deb12u12\ngoogletest 1.12.1-0.2\n' >"$prefix/VERSIONS"
bash "$root/scripts/windows/versions.sh" 1.2.3 "$prefix" >"$work/VERSI.txt" 2>"$work/build-output" ||
  fail "versions.sh failed: $(cat "$work/build-output")"
grep -q 'mariadb 1:10.11.11-0+deb12u1 (BUKAN versi yang diminta, 1:10.11.6-0+deb12u1' "$work/VERSI.txt" ||
  fail "VERSI.txt does not say Connector/C is not the version asked for: $(cat "$work/VERSI.txt")"
grep -q 'warning: the package carries mariadb 1:10.11.11-0+deb12u1, not 1:10.11.6-0+deb12u1' "$work/build-output" ||
  fail "the build's output does not say Connector/C is not the version asked for: $(cat "$work/build-output")"
grep -q '^  libxlsxwriter: libxlsxwriter 1.1.5-1$' "$work/VERSI.txt" || fail "a version as asked is marked: $(cat "$work/VERSI.txt")"
[ "$(grep -c BUKAN "$work/VERSI.txt")" = 1 ] || fail "VERSI.txt marks more than the one other version"
grep -q googletest "$work/VERSI.txt" && fail "VERSI.txt lists GoogleTest, which the package does not carry"

# BACA-SAYA: the setup code's file and folder, and every database the demo bank replaces.
readme=$root/scripts/windows/BACA-SAYA.txt
grep -qF '%USERPROFILE%\.tarvik-backend\setup-code.txt' "$readme" || fail "BACA-SAYA does not name the setup code's file"
grep -qi 'kode setup' "$readme" || fail "BACA-SAYA does not speak of the setup code"
demo=$(sed -n '/BANK CONTOH/,/^7\./p' "$readme")
for db in bprlavo bprlavo_sys bprlavo_re bprlavo_ckpn bprlavo_pelaporan; do
  grep -qw "$db" <<<"$demo" || fail "BACA-SAYA's demo bank does not name the database $db"
done

[ $failed = 0 ] && echo "package texts: ok"
exit $failed
