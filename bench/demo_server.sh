# Sourced by the benchmarks that need the real server: a demo bank named $db, a
# server on a free port with its configuration in a temporary folder, a signed-in
# token, and a February 2024 LAPBUL report (prefix 202402_0). Everything made is
# removed on exit. Sets: my (the mariadb client), port, token, server, work.
my() { mariadb -h"$TARVIK_TEST_DB_HOST" -P"$TARVIK_TEST_DB_PORT" -u"$TARVIK_TEST_DB_USER" "$@"; }
build/tools/demobank/tarvik-demobank --host "$TARVIK_TEST_DB_HOST" --port "$TARVIK_TEST_DB_PORT" \
  --user "$TARVIK_TEST_DB_USER" --main $db --sys ${db}_sys >/dev/null
work=$(mktemp -d)
port=$(node -e 'const s=require("net").createServer().listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close()})')
mkdir -p "$work/.tarvik-backend"
section() { echo "{\"host\": \"$TARVIK_TEST_DB_HOST\", \"port\": $TARVIK_TEST_DB_PORT, \"name\": \"$1\", \"user\": \"$TARVIK_TEST_DB_USER\", \"password\": \"\"}"; }
echo "{\"server\": {\"port\": $port, \"bpr_name\": \"BPR BENCH\"}, \"database_main\": $(section $db),
  \"database_sys\": $(section ${db}_sys), \"database_ckpn\": $(section $db)}" >"$work/.tarvik-backend/config.json"
(cd "$work" && HOME="$work" HEADLESS=1 exec "$OLDPWD/build/cmd/server/tarvik-server") >"$work/server.log" 2>&1 &
server=$!
trap 'kill $server 2>/dev/null; rm -rf "$work"; my -e "DROP DATABASE IF EXISTS $db; DROP DATABASE IF EXISTS ${db}_sys; DROP DATABASE IF EXISTS ${db}_re; DROP DATABASE IF EXISTS ${db}_pelaporan; DROP DATABASE IF EXISTS ${db}_ckpn"' EXIT
for _ in $(seq 1 100); do curl -sf "http://127.0.0.1:$port/api/health" >/dev/null && break; sleep 0.2; done
token=$(curl -s -XPOST "http://127.0.0.1:$port/api/auth/login" -d '{"username":"ADMIN","password":"D033E22AE348AEB5660FC2140AEC35850C4DA997"}' |
  node -e 'let s="";process.stdin.on("data",d=>s+=d).on("end",()=>console.log(JSON.parse(s).responseData[0].token))')
curl -s -XPOST "http://127.0.0.1:$port/api/lapbul/create-laporan" -H "Authorization: Bearer $token" \
  -d '{"tahun":2024,"bulan":2,"jenis_pelaporan":"0"}' >/dev/null
