#!/usr/bin/env bash
# Browser tests of the web UI: a demo bank in the test MariaDB, the real server on
# a free port, and the node runner driving Debian's chromium.
# Usage: e2e.sh SERVER_BIN DEMOBANK_BIN WEB_DIR OUT_DIR. Exit 77 (skipped) without
# node, chromium, the web packages or a test database.
set -uo pipefail
server_bin=$1 demobank_bin=$2 web_dir=$3 out=$4
chromium_bin=${CHROMIUM:-$(command -v chromium || true)}
if [ -z "${TARVIK_TEST_DB_HOST:-}" ] || ! command -v node >/dev/null || [ -z "$chromium_bin" ] ||
   [ ! -d "$web_dir/node_modules/playwright-core" ]; then
  echo "skipped: needs TARVIK_TEST_DB_*, node, chromium and the web packages"
  exit 77
fi
rm -rf "$out"
mkdir -p "$out"
work=$(mktemp -d)
db="e2eweb_$$"
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  mariadb -h"$TARVIK_TEST_DB_HOST" -P"$TARVIK_TEST_DB_PORT" -u"$TARVIK_TEST_DB_USER" \
    -e "DROP DATABASE IF EXISTS \`$db\`; DROP DATABASE IF EXISTS \`${db}_sys\`; DROP DATABASE IF EXISTS \`${db}_re\`; DROP DATABASE IF EXISTS \`${db}_pelaporan\`" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

"$demobank_bin" --host "$TARVIK_TEST_DB_HOST" --port "$TARVIK_TEST_DB_PORT" --user "$TARVIK_TEST_DB_USER" \
  --main "$db" --sys "${db}_sys" >"$out/demobank.log" 2>&1 || { cat "$out/demobank.log"; exit 1; }

port=$(node -e 'const s=require("net").createServer().listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close()})')
mkdir -p "$work/.tarvik-backend"
cat >"$work/.tarvik-backend/config.json" <<JSON
{
  "server": {"port": $port, "bpr_name": "PT BPR DEMO SEJAHTERA"},
  "database_main": {"host": "$TARVIK_TEST_DB_HOST", "port": $TARVIK_TEST_DB_PORT, "name": "$db", "user": "$TARVIK_TEST_DB_USER", "password": ""},
  "database_sys": {"host": "$TARVIK_TEST_DB_HOST", "port": $TARVIK_TEST_DB_PORT, "name": "${db}_sys", "user": "$TARVIK_TEST_DB_USER", "password": ""},
  "database_ckpn": {"host": "$TARVIK_TEST_DB_HOST", "port": $TARVIK_TEST_DB_PORT, "name": "$db", "user": "$TARVIK_TEST_DB_USER", "password": ""},
  "redis": {"host": "localhost", "port": 6379}
}
JSON
# The working folder must hold no dist/ or config.json of a source tree.
(cd "$work" && HOME="$work" HEADLESS=1 exec "$server_bin") >"$out/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 1 100); do
  node -e "fetch('http://127.0.0.1:$port/api/health').then((r) => process.exit(r.ok ? 0 : 1), () => process.exit(1))" && break
  sleep 0.2
done
cd "$web_dir" && BASE_URL="http://127.0.0.1:$port" OUT_DIR="$out" CHROMIUM="$chromium_bin" node e2e/run.mjs
