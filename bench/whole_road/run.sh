#!/usr/bin/env bash
# The whole road on a bank of realistic size: every job of every module over
# HTTP, in the web UI's order (LAPBUL January 2024 form by form and its update,
# SLIK January 2024, SCV January 2024, OBOX 31 January 2025), each job's time,
# outcome and rows, and the server's resident and peak memory after each job.
#
#   TARVIK_TEST_DB_HOST=127.0.0.1 TARVIK_TEST_DB_PORT=3307 TARVIK_TEST_DB_USER=root \
#     bash bench/whole_road/run.sh [loans] [savings]
#
# Each job is printed beside its floor from the same run: the database's own
# time to read once the rows the job read and to write once the rows it wrote.
# The server counts both per table (user statistics, switched on for the run);
# after the job the `mariadb` client reads as many rows of each table it read
# (at most the table; of a daily table with `tanggal`, at most the days from
# the previous month's end to the report's date) and copies as many rows of each
# table it wrote (a work copy counts as its table). A job that reads rows it has
# no need of raises its own floor, up to those tables' sizes.
#
# Then the road runs again with the server reaching the database through a
# proxy that delays each direction by 1 ms (bench/support/delay_proxy.py), as
# a database on another machine of the bank's network would, and the whole
# road's time is set against the first run's. TARVIK_BENCH_DELAY_MS changes the
# delay; 0 leaves the second run out.
#
# The bank (150,000 loans and 1,000,000 savings accounts unless given) is kept
# as tarvik_bench_road_<loans>, so a second run measures the jobs alone (on the
# reports the first made, which every job computes afresh). Needs build/cmd/server/tarvik-server and
# build/tools/demobank/tarvik-demobank (Release), jq, bc and python3.
#
# Then the same road, direct only, on the bank in the first generation's shape
# (`--shapes first-generation`: dated month-end and daily tables in
# `<main>_re`, none of them indexed), kept as tarvik_bench_road_<loans>_gen1.
# After each bank's direct road the jobs above 1.5 times their floor (with
# their pauses) are listed. TARVIK_ROAD_SHAPES chooses the banks (of
# "as-generated first-generation", the default).
#
# TARVIK_ROAD_DB names a bank made earlier (its system database `<name>_sys`; it
# is the only bank run, as TARVIK_ROAD_SHAPES' first shape says),
# TARVIK_ROAD_SERVER another server program (to measure a former build beside
# the current one), TARVIK_ROAD_LAPBUL a list of LAPBUL job codes to run
# alone, in that order, instead of every module's road (delayed too, unless
# TARVIK_BENCH_DELAY_MS=0), TARVIK_ROAD_MODULES the modules to run (of
# "lapbul slik scv obox", the default), TARVIK_ROAD_SCV the SCV job codes
# to run, in that order (default "DN DK DS updateData"), and TARVIK_ROAD_SLIK
# the SLIK ones (default "tableprep perhitunganslik updatedata").
#
# A job's time runs from the bench sending its start request to the end of the
# run as the server recorded it (the report's runs, `hitung/runs`, to the
# millisecond, on the same machine's clock): the start request, the server's
# checks, the job, the swap of its work copies and the record of its end; not
# the bench's polling, which reads the runs every 0.2 s only to learn that the
# job has ended.
#
# Every job waits 100 ms before its body (a moment for the start reply to
# reach the browser), and a form this version does not compute waits 300 ms
# more: no build may skip them, so each line also gives the job against its
# floor plus those pauses, and the whole road's line both ratios.
#
# Each job's line also gives the server's processor time in the job and its
# minor page faults (memory taken fresh from the system), the processor time of
# the database server when it runs on this machine (`mariadbd` on that port), and
# counts the statements the database answered while it
# ran (its round trips, which a distant database makes slow); the bench's own
# few are left out.
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/support/server.sh
loans=${1:-150000}
savings=${2:-1000000}
delay=${TARVIK_BENCH_DELAY_MS:-1}
shapes=(${TARVIK_ROAD_SHAPES:-as-generated first-generation})
[ -n "${TARVIK_ROAD_DB:-}" ] && shapes=("${shapes[0]}")
program=$(realpath "${TARVIK_ROAD_SERVER:-build/cmd/server/tarvik-server}")
my() { mariadb -h"$TARVIK_TEST_DB_HOST" -P"$TARVIK_TEST_DB_PORT" -u"$TARVIK_TEST_DB_USER" "$@"; }
questions() { my -N -e "SHOW GLOBAL STATUS LIKE 'Questions'" | cut -f2; }
modules=" ${TARVIK_ROAD_MODULES:-lapbul slik scv obox} "
runs() { [[ $modules == *" $1 "* ]]; }
now() { date +%s.%N; }
since() { echo "$(now) - $1" | bc; }
# The bank of a shape, generated when missing; sets db and rep.
bank() {
  local shape=$1 extra=()
  db=tarvik_bench_road_$loans
  case $shape in
    as-generated) ;;
    first-generation) db=${db}_gen1 extra=(--shapes first-generation) ;;
    *) echo "unknown shape $shape" >&2; exit 1 ;;
  esac
  db=${TARVIK_ROAD_DB:-$db}
  rep=${db}_pelaporan
  if ! my -e "USE $db" 2>/dev/null; then
    local start
    start=$(now)
    build/tools/demobank/tarvik-demobank --host "$TARVIK_TEST_DB_HOST" --port "$TARVIK_TEST_DB_PORT" \
      --user "$TARVIK_TEST_DB_USER" --main $db --sys ${db}_sys --loans "$loans" --savings "$savings" "${extra[@]}" >/dev/null
    printf '%s bank generated in %.1f s\n' "$shape" "$(since "$start")"
  fi
}
db= rep=

work=$(mktemp -d)
server= proxy=
userstat=$(my -N -e "SELECT @@GLOBAL.userstat")
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null
  [ -n "$proxy" ] && kill "$proxy" 2>/dev/null
  my -e "SET GLOBAL userstat = $userstat" || true
  [ -n "$rep" ] && for t in $(my -N -e "SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = '$rep' AND TABLE_NAME LIKE 'bench\\_floor\\_copy%'"); do
    my -e "DROP TABLE \`$rep\`.\`$t\`"
  done
  rm -rf "$work"
}
trap cleanup EXIT
my -e "SET GLOBAL userstat = 1"

# The floor of the job that has just ended, from the tables the server counted
# since the statistics were last flushed: "read write rows", in seconds and the
# rows its report tables hold.
floor() {
  local from=$1 to=$2 reads="" copies=() tables=() schema table read changed
  while IFS=$'\t' read -r schema table read changed; do
    case $table in *__old | bench_floor_copy_*) continue ;; esac
    table=${table%__work}
    my -N -e "SELECT 1 FROM information_schema.TABLES WHERE TABLE_SCHEMA = '$schema' AND TABLE_NAME = '$table'" |
      grep -q 1 || continue
    if [ "$read" -gt 0 ]; then
      local where=""
      if my -N -e "SELECT 1 FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = '$schema' AND TABLE_NAME = '$table' AND COLUMN_NAME = 'tanggal'" | grep -q 1; then
        where=" WHERE tanggal BETWEEN '$from' AND '$to'"
      fi
      reads+="SELECT * FROM \`$schema\`.\`$table\`$where LIMIT $read; "
    fi
    if [ "$changed" -gt 0 ]; then
      copies+=("\`$schema\`.\`$table\` LIMIT $changed")
      [ "$schema" = "$rep" ] && tables+=("$table")
    fi
  done < <(my -N -e "SELECT TABLE_SCHEMA, TABLE_NAME, ROWS_READ, ROWS_CHANGED FROM information_schema.TABLE_STATISTICS
    WHERE TABLE_SCHEMA IN ('$db', '${db}_sys', '$rep', '${db}_re', '${db}_ckpn')")
  local start read_s=0 write_s=0 rows=0 copy
  if [ -n "$reads" ]; then
    start=$(now)
    my --quick -e "$reads" >/dev/null
    read_s=$(since "$start")
  fi
  # The copies are timed by the server, in one session: no client start and no
  # table creation counted.
  local make="" insert="" drop="" i=0
  for copy in "${copies[@]}"; do
    make+="DROP TABLE IF EXISTS \`$rep\`.bench_floor_copy_$i; CREATE TABLE \`$rep\`.bench_floor_copy_$i LIKE ${copy% LIMIT *}; "
    insert+="INSERT INTO \`$rep\`.bench_floor_copy_$i SELECT * FROM $copy; "
    drop+="DROP TABLE \`$rep\`.bench_floor_copy_$i; "
    i=$((i + 1))
  done
  [ -n "$insert" ] && write_s=$(my -N -e "$make SET @s = UNIX_TIMESTAMP(NOW(6)); $insert SELECT UNIX_TIMESTAMP(NOW(6)) - @s; $drop")
  for table in "${tables[@]}"; do rows=$((rows + $(my -N -e "SELECT COUNT(*) FROM \`$rep\`.\`$table\`"))); done
  echo "$read_s $write_s $rows"
}

# Each job's direct time, by bank: the delayed road is set against its own bank's.
declare -A took
total=0 total_floor=0 total_pause=0
# Jobs above 1.5 times their floor with their pauses, of the last direct road.
above=()
# One road: the server on the database at `port` (directly or through the
# proxy), every job in turn; with `floors` each job's floor beside it, else
# each job against its time in the first road.
road() {
  local label=$1 port=$2 floors=$3
  start_server "$work/$label" "$port" "$db" "$program"
  memory() { awk '/^VmRSS|^VmHWM/ { printf "%s %d MiB  ", $1, $2 / 1024 }' "/proc/$server/status"; }
  # The server's processor time (user and system, all threads) so far, which a
  # busy shared machine moves far less than the wall time.
  cpu() { awk -v hz="$(getconf CLK_TCK)" '{ printf "%.2f", ($14 + $15) / hz }' "/proc/$server/stat"; }
  # Its minor page faults so far: memory it took fresh from the system, which a
  # virtual machine makes costly.
  faults() { awk '{ print $10 }' "/proc/$server/stat"; }
  # The database server's processor time so far, when it runs on this machine
  # (its own work for the job: on a machine of few cores, the job's too).
  local dbpid
  dbpid=$(pgrep -f -- "mariadbd.*--port=$TARVIK_TEST_DB_PORT( |$)" | head -1 || true)
  dbcpu() { if [ -n "$dbpid" ]; then awk -v hz="$(getconf CLK_TCK)" '{ printf "%.2f", ($14 + $15) / hz }' "/proc/$dbpid/stat"; else echo 0; fi; }

  # Runs each job as the web UI does, polls it to its end and prints one line per job.
  travel() {
    local base=$1 periode=$2 prefix=$3 from=$4 to=$5
    shift 5
    # The server reads a report's stored runs at the first look: not in a job's count.
    curl -s "${auth[@]}" "$api/$base/hitung/runs?prefixTable=$prefix" >/dev/null
    for code in "$@"; do
      local start status secs reply ended computed=true
      my -e "FLUSH TABLE_STATISTICS"
      local q0 q1 c0 f0 d0
      q0=$(questions)
      c0=$(cpu)
      f0=$(faults)
      d0=$(dbcpu)
      start=$(now)
      reply=$(curl -s -XPOST "${auth[@]}" "$api/$base/hitung/$code/hitung?periode=$periode&prefixTable=$prefix")
      if [ "$(jq -r '.success' <<<"$reply")" != true ]; then
        status=refused ended=$start
        echo "$base $code refused: $(jq -r '.message' <<<"$reply")" >&2
      else
        # The run's end as the server recorded it (to the millisecond): the
        # polls' pace is left out of the job's time.
        while :; do
          read -r status ended computed < <(curl -s "${auth[@]}" "$api/$base/hitung/runs?prefixTable=$prefix" |
            jq -r --arg k "${code,,}" '.runs[] | select(.kode == $k) | [.status, if .running then "-" else
              (.endedAt | (sub("\\.[0-9]+Z$"; "Z") | fromdate) + ((capture("\\.(?<ms>[0-9]+)Z$").ms // "0") | tonumber) / 1000)
              end, .computed] | @tsv') || true
          [ "${ended:--}" != - ] && break
          sleep 0.2
        done
      fi
      secs=$(echo "$ended - $start" | bc)
      q1=$(questions)
      total=$(echo "$total + $secs" | bc)
      printf '%-6s %-16s %-6s %7.2f s  %7d statements  cpu %6.2f s  faults %7d  db cpu %6.2f s  ' "$base" "$code" \
        "$status" "$secs" "$((q1 - q0 - 1))" "$(echo "$(cpu) - $c0" | bc)" "$(($(faults) - f0))" "$(echo "$(dbcpu) - $d0" | bc)"
      if [ "$floors" = 1 ]; then
        took[$db/$base/$code]=$secs
        local f
        read -r -a f < <(floor "$from" "$to")
        local fl pause=0.1
        [ "$computed" = false ] && pause=0.4
        fl=$(echo "${f[0]} + ${f[1]}" | bc)
        total_floor=$(echo "$total_floor + $fl" | bc)
        total_pause=$(echo "$total_pause + $pause" | bc)
        printf 'floor %6.2f s (read %.2f + write %.2f)  %6.1fx  with %.1f s pause %4.1fx  rows %8d  ' "$fl" "${f[0]}" \
          "${f[1]}" "$(echo "$secs / ($fl + 0.001)" | bc -l)" "$pause" "$(echo "$secs / ($fl + $pause)" | bc -l)" "${f[2]}"
        if [ "$(echo "$secs > 1.5 * ($fl + $pause)" | bc)" = 1 ]; then
          above+=("$base/$code $(printf '%.1fx' "$(echo "$secs / ($fl + $pause)" | bc -l)")")
        fi
      else
        printf '%5.2fx of without  ' "$(echo "$secs / ${took[$db/$base/$code]}" | bc -l)"
      fi
      memory
      echo
    done
  }

  echo "== $label: server after start: $(memory)"
  curl -s -XPOST "${auth[@]}" "$api/lapbul/create-laporan" \
    -d '{"kode_laporan":"LAPBUL","tahun":2024,"bulan":1,"jenis_pelaporan":"0","dibuat_oleh":"ADMIN","duplikasi_data":"tidak"}' >/dev/null
  if [ -n "${TARVIK_ROAD_LAPBUL:-}" ]; then
    # shellcheck disable=SC2086
    travel lapbul 202401 202401_0 2023-12-31 2024-01-31 $TARVIK_ROAD_LAPBUL
    return
  fi
  runs lapbul && travel lapbul 202401 202401_0 2023-12-31 2024-01-31 01 011 02 03 04 05 06 061 07 08 09 09_1 10 11 12 13 14 14_1 \
    15 16 17 18 19 0007 0008 0015 0016 0017 0018 updateData
  runs slik && travel slik 202401 202401_0 2023-12-31 2024-01-31 ${TARVIK_ROAD_SLIK:-tableprep perhitunganslik updatedata}
  # shellcheck disable=SC2086
  runs scv && travel scv 202401 202401_0 2023-12-31 2024-01-31 ${TARVIK_ROAD_SCV:-DN DK DS updateData}
  if runs obox; then
    curl -s -XPOST "${auth[@]}" "$api/obox/create-laporan" \
      -d '{"kode_laporan":"OBOX","tahun":2025,"bulan":1,"tanggal":31,"jenis_pelaporan":"0","dibuat_oleh":"ADMIN"}' >/dev/null
    local obox
    mapfile -t obox < <(curl -s "${auth[@]}" "$api/obox/hitung/forms" | jq -r '.[].code')
    travel obox 20250131 20250131_0 2024-12-31 2025-01-31 "${obox[@]}"
  fi

  # The grids answer one page of a bank-sized form, whatever its size.
  runs lapbul && for form in form0600 form1100; do
    for page in 0 1000; do
      local start n
      start=$(now)
      n=$(curl -s "${auth[@]}" "$api/lapbul/$form?prefixTable=202401_0&page=$page&limit=100" | jq '.rows | length')
      printf '%s grid page %d: %d rows in %.2f s\n' "$form" "$page" "$n" "$(since "$start")"
    done
  done
  echo "== $label: server at the end: $(memory)"
  kill "$server"
  wait "$server" 2>/dev/null || true
  server=
}

rows() { my -N -e "SELECT COUNT(*) FROM $rep.\`$1\`"; }
# Each bank's road straight to the database; the delayed road after the first.
for shape in "${shapes[@]}"; do
  bank "$shape"
  echo "== $shape bank $db: $(my -N -e "SELECT CONCAT((SELECT COUNT(*) FROM $db.kredit), ' loans, ', (SELECT COUNT(*) FROM $db.tabung), ' savings accounts, ', (SELECT COUNT(*) FROM $db.deposito), ' deposits, ', (SELECT COUNT(*) FROM $db.nasabah), ' customers')")"
  echo "machine: $(nproc) cores, $(uptime | sed 's/.*load/load/')"
  total=0 total_floor=0 total_pause=0 above=()
  road direct "$TARVIK_TEST_DB_PORT" 1
  runs lapbul && runs slik && runs scv && echo "rows: Form 06 $(rows 202401_0_lbi_2018_06), Form 11 $(rows 202401_0_lbi_2018_11), Form 12 $(rows 202401_0_lbi_2018_12)," \
    "SLIK F01 $(rows 202401_0_slik_f01), D01 $(rows 202401_0_slik_d01), A01 $(rows 202401_0_slik_a01)," \
    "SCV nasabah $(rows 202401_0_scv_nasabah), simpanan $(rows 202401_0_scv_simpanan), kewajiban $(rows 202401_0_scv_kewajiban)"
  printf '%s whole road: %.1f s of job time, floors %.1f s (%.1fx; with the jobs'"'"' %.1f s of pauses %.1fx)\n' "$shape" \
    "$total" "$total_floor" "$(echo "$total / $total_floor" | bc -l)" "$total_pause" \
    "$(echo "$total / ($total_floor + $total_pause)" | bc -l)"
  echo "$shape: jobs above 1.5x their floor with their pauses: ${above[*]:-none}"
  if [ "$shape" = "${shapes[0]}" ]; then without=$total first_db=$db first_rep=$rep; fi
done
[ "$delay" = 0 ] && exit 0
db=$first_db rep=$first_rep

python3 bench/support/delay_proxy.py 0 "$TARVIK_TEST_DB_HOST" "$TARVIK_TEST_DB_PORT" "$delay" >"$work/proxy.port" &
proxy=$!
for _ in $(seq 1 100); do [ -s "$work/proxy.port" ] && break; sleep 0.1; done
proxy_port=$(head -1 "$work/proxy.port")
# The round trip the proxy really adds on this machine (a busy one oversleeps).
statements=$(for _ in $(seq 1 200); do echo "SELECT 1;"; done)
start=$(now)
echo "$statements" | my >/dev/null
plain=$(since "$start")
start=$(now)
echo "$statements" | mariadb -h127.0.0.1 -P"$proxy_port" -u"$TARVIK_TEST_DB_USER" >/dev/null
printf 'proxy: %s ms each way; a statement'"'"'s round trip %.2f ms longer through it\n' "$delay" \
  "$(echo "($(since "$start") - $plain) * 1000 / 200" | bc -l)"
total=0
road delayed "$proxy_port" 0
printf 'whole road: %.1f s without the delay, %.1f s with %s ms each way: %.2fx\n' "$without" "$total" "$delay" \
  "$(echo "$total / $without" | bc -l)"
echo "machine at the end: $(uptime | sed 's/.*load/load/')"
