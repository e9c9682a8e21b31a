# Sourced by the benchmarks that run the real server on a bank made earlier.
# start_server DIR PORT BANK PROGRAM: the server program on a free port, its
# configuration and log in DIR, on the database server at PORT of
# TARVIK_TEST_DB_HOST (the bank BANK with BANK_sys and BANK_ckpn), signed in as
# the demo administrator. Sets server (its process), api and auth (curl's
# header arguments).
start_server() {
  local dir=$1 port=$2 bank=$3 program=$4 http
  http=$(node -e 'const s=require("net").createServer().listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close()})')
  mkdir -p "$dir/.tarvik-backend"
  section() { echo "{\"host\": \"$TARVIK_TEST_DB_HOST\", \"port\": $port, \"name\": \"$1\", \"user\": \"$TARVIK_TEST_DB_USER\", \"password\": \"\"}"; }
  echo "{\"server\": {\"port\": $http, \"bpr_name\": \"BPR BENCH\"}, \"database_main\": $(section "$bank"),
    \"database_sys\": $(section "${bank}_sys"), \"database_ckpn\": $(section "${bank}_ckpn")}" >"$dir/.tarvik-backend/config.json"
  (cd "$dir" && HOME="$dir" HEADLESS=1 exec "$program") >"$dir/server.log" 2>&1 &
  server=$!
  for _ in $(seq 1 300); do curl -sf "http://127.0.0.1:$http/api/health" >/dev/null && break; sleep 0.2; done
  api="http://127.0.0.1:$http/api"
  local token
  token=$(curl -s -XPOST "$api/auth/login" -d '{"username":"ADMIN","password":"D033E22AE348AEB5660FC2140AEC35850C4DA997"}' |
    jq -r '.responseData[0].token')
  auth=(-H "Authorization: Bearer $token")
}
