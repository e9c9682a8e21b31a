#!/usr/bin/env bash
# One browser scenario of the web UI: its own demo bank in the test MariaDB, its
# own server on a free port, and the node runner driving Debian's chromium.
# Usage: e2e.sh SERVER_BIN DEMOBANK_BIN WEB_DIR OUT_DIR SCENARIO. Exit 77 (skipped)
# without node, chromium, the web packages or a test database.
set -uo pipefail
server_bin=$1 demobank_bin=$2 web_dir=$3 out=$4 scenario=$5
chromium_bin=${CHROMIUM:-$(command -v chromium || true)}
if [ -z "${TARVIK_TEST_DB_HOST:-}" ] || ! command -v node >/dev/null || [ -z "$chromium_bin" ] ||
   [ ! -d "$web_dir/node_modules/playwright-core" ]; then
  echo "skipped: needs TARVIK_TEST_DB_*, node, chromium and the web packages"
  exit 77
fi
rm -rf "$out"
mkdir -p "$out"
work=$(mktemp -d)
# Scenarios run side by side: each has databases of its own (the demo bank's
# main, _sys, _re, _ckpn and _pelaporan all start with this name).
db="e2e_$(echo "$scenario" | tr -c 'a-z0-9\n' '_')_$$"
sql() { mariadb -h"$TARVIK_TEST_DB_HOST" -P"$TARVIK_TEST_DB_PORT" -u"$TARVIK_TEST_DB_USER" -N -e "$1"; }
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  # The SQL console's account the server made for this bank.
  console_user=$(node -e 'try{const c=require(process.argv[1]);console.log(c.sql_console?.user??"")}catch{}' \
    "$work/.tarvik-backend/config.json" 2>/dev/null)
  if [ -n "$console_user" ]; then
    for h in $(sql "SELECT Host FROM mysql.user WHERE User = '$console_user'" 2>/dev/null); do
      sql "DROP USER IF EXISTS '$console_user'@'$h'" 2>/dev/null
    done
  fi
  for d in $(sql "SELECT schema_name FROM information_schema.schemata WHERE schema_name = '$db' OR schema_name LIKE '${db}\\_%'" 2>/dev/null); do
    sql "DROP DATABASE IF EXISTS \`$d\`" 2>/dev/null
  done
  rm -rf "$work"
}
trap cleanup EXIT

SECONDS=0
"$demobank_bin" --host "$TARVIK_TEST_DB_HOST" --port "$TARVIK_TEST_DB_PORT" --user "$TARVIK_TEST_DB_USER" \
  --main "$db" --sys "${db}_sys" >"$out/demobank.log" 2>&1 || { cat "$out/demobank.log"; exit 1; }
echo "demo bank ready after ${SECONDS} s"

# A scenario that starts unconfigured gets database names that do not exist:
# its server starts without its databases, and the scenario sets them up.
# Its bank name is the new installation's placeholder, as the program writes it.
names_main=$db names_sys=${db}_sys bank="PT BPR DEMO SEJAHTERA"
unconfigured=
if grep -q '^export const startsUnconfigured = true' "$web_dir/e2e/scenarios/$scenario.mjs"; then
  unconfigured=1 names_main=${db}_belum_ada names_sys=${db}_sys_belum_ada bank="PT BPR PQA"
fi

# A port the system hands out, never the run command's own.
port=$(node -e 'const s=require("net").createServer().listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close()})')
mkdir -p "$work/.tarvik-backend"
cat >"$work/.tarvik-backend/config.json" <<JSON
{
  "server": {"port": $port, "bpr_name": "$bank"},
  "database_main": {"host": "$TARVIK_TEST_DB_HOST", "port": $TARVIK_TEST_DB_PORT, "name": "$names_main", "user": "$TARVIK_TEST_DB_USER", "password": ""},
  "database_sys": {"host": "$TARVIK_TEST_DB_HOST", "port": $TARVIK_TEST_DB_PORT, "name": "$names_sys", "user": "$TARVIK_TEST_DB_USER", "password": ""},
  "database_ckpn": {"host": "$TARVIK_TEST_DB_HOST", "port": $TARVIK_TEST_DB_PORT, "name": "$names_main", "user": "$TARVIK_TEST_DB_USER", "password": ""},
  "redis": {"host": "localhost", "port": 6379}
}
JSON
# The working folder must hold no dist/ or config.json of a source tree.
(cd "$work" && HOME="$work" HEADLESS=1 exec "$server_bin") >"$out/server.log" 2>&1 &
server_pid=$!
up=
for _ in $(seq 1 300); do
  if ! kill -0 "$server_pid" 2>/dev/null; then break; fi
  # Without its databases the server answers health 503: answering is enough.
  if node -e "fetch('http://127.0.0.1:$port/api/health').then((r) => process.exit(r.ok || '$unconfigured' ? 0 : 1), () => process.exit(1))"; then
    up=1
    break
  fi
  sleep 0.2
done
if [ -z "$up" ]; then
  echo "the server did not answer on port $port"
  cat "$out/server.log"
  exit 1
fi
echo "server answering after ${SECONDS} s"
cd "$web_dir" && E2E_SERVER_PID="$server_pid" E2E_DB_NAME="$db" E2E_CONFIG_DIR="$work/.tarvik-backend" BASE_URL="http://127.0.0.1:$port" OUT_DIR="$out" CHROMIUM="$chromium_bin" node e2e/run.mjs "$scenario"
