#!/usr/bin/env bash
# The whole road on a bank of realistic size: every job of every module over
# HTTP, in the web UI's order (LAPBUL January 2024 form by form and its update,
# SLIK January 2024, SCV January 2024, OBOX 31 January 2025), each job's time,
# outcome and rows, and the server's resident and peak memory after each job.
#
#   TARVIK_TEST_DB_HOST=127.0.0.1 TARVIK_TEST_DB_PORT=3307 TARVIK_TEST_DB_USER=root \
#     bash bench/whole_road/run.sh [loans] [savings]
#
# The bank (150,000 loans and 1,000,000 savings accounts unless given) is kept
# as tarvik_bench_road_<loans>, so a second run measures the jobs alone (on the
# reports the first made, which every job computes afresh). Needs build/cmd/server/tarvik-server and
# build/tools/demobank/tarvik-demobank (Release).
#
# TARVIK_ROAD_DB names a bank made earlier (its system database `<name>_sys`), TARVIK_ROAD_SERVER
# another server program (to measure a former build beside the current one), and TARVIK_ROAD_LAPBUL a
# list of LAPBUL job codes to run alone, in that order, instead of every module's road. Each job's line
# also gives the statements the database server received while it ran (its `Questions` count: a
# private server is assumed).
set -euo pipefail
cd "$(dirname "$0")/../.."
loans=${1:-150000}
savings=${2:-1000000}
db=${TARVIK_ROAD_DB:-tarvik_bench_road_$loans}
program=$(realpath "${TARVIK_ROAD_SERVER:-build/cmd/server/tarvik-server}")
my() { mariadb -h"$TARVIK_TEST_DB_HOST" -P"$TARVIK_TEST_DB_PORT" -u"$TARVIK_TEST_DB_USER" "$@"; }
if ! my -e "USE $db" 2>/dev/null; then
  start=$(date +%s.%N)
  build/tools/demobank/tarvik-demobank --host "$TARVIK_TEST_DB_HOST" --port "$TARVIK_TEST_DB_PORT" \
    --user "$TARVIK_TEST_DB_USER" --main $db --sys ${db}_sys --loans "$loans" --savings "$savings" >/dev/null
  printf 'bank generated in %.1f s\n' "$(echo "$(date +%s.%N) - $start" | bc)"
fi

work=$(mktemp -d)
port=$(node -e 'const s=require("net").createServer().listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close()})')
mkdir -p "$work/.tarvik-backend"
section() { echo "{\"host\": \"$TARVIK_TEST_DB_HOST\", \"port\": $TARVIK_TEST_DB_PORT, \"name\": \"$1\", \"user\": \"$TARVIK_TEST_DB_USER\", \"password\": \"\"}"; }
echo "{\"server\": {\"port\": $port, \"bpr_name\": \"BPR BENCH\"}, \"database_main\": $(section $db),
  \"database_sys\": $(section ${db}_sys), \"database_ckpn\": $(section ${db}_ckpn)}" >"$work/.tarvik-backend/config.json"
(cd "$work" && HOME="$work" HEADLESS=1 exec "$program") >"$work/server.log" 2>&1 &
server=$!
trap 'kill $server 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 1 300); do curl -sf "http://127.0.0.1:$port/api/health" >/dev/null && break; sleep 0.2; done
api="http://127.0.0.1:$port/api"
token=$(curl -s -XPOST "$api/auth/login" -d '{"username":"ADMIN","password":"D033E22AE348AEB5660FC2140AEC35850C4DA997"}' |
  jq -r '.responseData[0].token')
auth=(-H "Authorization: Bearer $token")
questions() { my -N -e "SHOW GLOBAL STATUS LIKE 'Questions'" | awk '{ print $2 }'; }
memory() { awk '/^VmRSS|^VmHWM/ { printf "%s %d MiB  ", $1, $2 / 1024 }' "/proc/$server/status"; }

# Runs each job as the web UI does, polls it to its end and prints one line per job.
travel() {
  local base=$1 periode=$2 prefix=$3
  shift 3
  for code in "$@"; do
    local start status asked
    asked=$(questions)
    start=$(date +%s.%N)
    curl -s -XPOST "${auth[@]}" "$api/$base/hitung/$code/hitung?periode=$periode&prefixTable=$prefix" >/dev/null
    while :; do
      status=$(curl -s "${auth[@]}" "$api/$base/hitung/$code/progress" | jq -r '.status')
      case $status in done | error | stopped) break ;; esac
      sleep 0.2
    done
    printf '%-6s %-16s %-6s %7.1f s  %8d statements  ' "$base" "$code" "$status" \
      "$(echo "$(date +%s.%N) - $start" | bc)" "$(($(questions) - asked))"
    memory
    echo
  done
}

echo "bank: $(my -N -e "SELECT CONCAT((SELECT COUNT(*) FROM $db.kredit), ' loans, ', (SELECT COUNT(*) FROM $db.tabung), ' savings accounts, ', (SELECT COUNT(*) FROM $db.deposito), ' deposits, ', (SELECT COUNT(*) FROM $db.nasabah), ' customers')")"
echo "server after start: $(memory)"
curl -s -XPOST "${auth[@]}" "$api/lapbul/create-laporan" \
  -d '{"kode_laporan":"LAPBUL","tahun":2024,"bulan":1,"jenis_pelaporan":"0","dibuat_oleh":"ADMIN","duplikasi_data":"tidak"}' >/dev/null
if [ -n "${TARVIK_ROAD_LAPBUL:-}" ]; then
  # shellcheck disable=SC2086
  travel lapbul 202401 202401_0 $TARVIK_ROAD_LAPBUL
  exit 0
fi
travel lapbul 202401 202401_0 01 011 02 03 04 05 06 061 07 08 09 09_1 10 11 12 13 14 14_1 15 16 17 18 19 \
  0007 0008 0015 0016 0017 0018 updateData
travel slik 202401 202401_0 tableprep perhitunganslik updatedata
travel scv 202401 202401_0 DN DK DS updateData
curl -s -XPOST "${auth[@]}" "$api/obox/create-laporan" \
  -d '{"kode_laporan":"OBOX","tahun":2025,"bulan":1,"tanggal":31,"jenis_pelaporan":"0","dibuat_oleh":"ADMIN"}' >/dev/null
mapfile -t obox < <(curl -s "${auth[@]}" "$api/obox/hitung/forms" | jq -r '.[].code')
travel obox 20250131 20250131_0 "${obox[@]}"

rows() { my -N -e "SELECT COUNT(*) FROM ${db}_pelaporan.\`$1\`"; }
echo "rows: Form 06 $(rows 202401_0_lbi_2018_06), Form 11 $(rows 202401_0_lbi_2018_11), Form 12 $(rows 202401_0_lbi_2018_12)," \
  "SLIK F01 $(rows 202401_0_slik_f01), D01 $(rows 202401_0_slik_d01), A01 $(rows 202401_0_slik_a01)," \
  "SCV nasabah $(rows 202401_0_scv_nasabah), simpanan $(rows 202401_0_scv_simpanan), kewajiban $(rows 202401_0_scv_kewajiban)"
for page in 0 1000; do
  start=$(date +%s.%N)
  n=$(curl -s "${auth[@]}" "$api/lapbul/form0600?prefixTable=202401_0&page=$page&limit=100" | jq '.rows | length')
  printf 'Form 06 grid page %d: %d rows in %.2f s\n' "$page" "$n" "$(echo "$(date +%s.%N) - $start" | bc)"
done
echo "server at the end: $(memory)"
