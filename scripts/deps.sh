#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the local run need
# (--tests: and the tests'; --windows: and the Windows cross-build's).
set -euo pipefail
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
pkgs=(cmake g++ make pkg-config libcpp-httplib-dev libmariadb-dev mariadb-server mariadb-client
      nlohmann-json3-dev libxlsxwriter-dev libzip-dev libexpat1-dev libre2-dev libcurl4-openssl-dev
      libhowardhinnant-date-dev ccache libgtest-dev libgmock-dev libssl-dev zlib1g-dev libbrotli-dev tzdata)
# The tests also read exports back the way a bank's staff would open them.
# The browser tests drive Debian's chromium.
if [ "${1:-}" = "--tests" ]; then pkgs+=(libreoffice-calc-nogui unzip zip chromium); fi
# The Windows build compiles its libraries from Debian's source packages (re2's
# tables need unicode-data) with mingw-w64, and runs the result under wine.
update=
if [ "${1:-}" = "--windows" ]; then
  pkgs+=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-x86-64-dev libz-mingw-w64-dev wine wine64
         dpkg-dev ninja-build perl python3 unicode-data)
  if [ -n "$($SUDO bash "$(dirname "$0")/windows/sources.sh")" ]; then update=1; fi
  # The entry may be there while its lists were never fetched.
  apt-cache showsrc expat 2>/dev/null | grep -q '^Package:' || update=1
fi
# The web UI is built with Node.js; a machine that has its own node keeps it.
if ! command -v node >/dev/null 2>&1; then pkgs+=(nodejs npm); fi
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ] || [ -n "$update" ]; then
  $SUDO apt-get update -qq
fi
if [ ${#missing[@]} -gt 0 ]; then
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
