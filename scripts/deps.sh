#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the local run need.
set -euo pipefail
pkgs=(cmake g++ make pkg-config libcpp-httplib-dev libmariadb-dev mariadb-server mariadb-client
      nlohmann-json3-dev libxlsxwriter-dev libzip-dev libexpat1-dev libre2-dev libcurl4-openssl-dev
      libhowardhinnant-date-dev ccache libgtest-dev libgmock-dev libssl-dev zlib1g-dev libbrotli-dev tzdata)
# The tests also read exports back the way a bank's staff would open them.
# The browser tests drive Debian's chromium.
if [ "${1:-}" = "--tests" ]; then pkgs+=(libreoffice-calc-nogui unzip chromium); fi
# The web UI is built with Node.js; a machine that has its own node keeps it.
if ! command -v node >/dev/null 2>&1; then pkgs+=(nodejs npm); fi
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
