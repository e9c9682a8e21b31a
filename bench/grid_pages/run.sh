#!/usr/bin/env bash
# Every module's grid on a bank of realistic size, as the web UI reads it, each
# beside the database's own statements on the same report table.
#
#   TARVIK_TEST_DB_HOST=127.0.0.1 TARVIK_TEST_DB_PORT=3307 TARVIK_TEST_DB_USER=root \
#     bash bench/grid_pages/run.sh [bank] [rows per page]
#
# The bank is one the whole road computed (bench/whole_road/run.sh keeps it as
# tarvik_bench_road_<loans>, the default here): its LAPBUL, SLIK and SCV reports
# of January 2024 and its OBOX report of 31 January 2025; an LTBPR report of
# 2024 is made when missing. For every report table of LAPBUL, SLIK and SCV that
# holds rows: the first page, the last page, the first page sorted
# descending on its second column and the first page filtered on its first
# name column (the first row's name) over HTTP, each with its total
# (the server counts afresh on a first page, and a last page asked for five
# seconds after the last count of the same table), beside the `mariadb`
# client's page of the table in the grid's order (LIMIT and OFFSET) and its
# plain COUNT(*), timed by the database server itself. The OBOX and LTBPR grids
# read their whole form (the web UI pages it): their line is that read beside
# a plain SELECT * of the table. Three rounds, each request once per round; the
# line gives the lowest and the middle time, and for the name filter the first
# round's too (a filter read costly is kept for the later ones).
#
# TARVIK_ROAD_SERVER another server program (a former build beside the current
# one); TARVIK_GRID_TABLES a pattern (grep -E) the table names must match.
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/support/server.sh
db=${1:-tarvik_bench_road_150000}
limit=${2:-50}
program=$(realpath "${TARVIK_ROAD_SERVER:-build/cmd/server/tarvik-server}")
rep=${db}_pelaporan
only=${TARVIK_GRID_TABLES:-.}
my() { mariadb -h"$TARVIK_TEST_DB_HOST" -P"$TARVIK_TEST_DB_PORT" -u"$TARVIK_TEST_DB_USER" "$@"; }
my -e "USE $rep" || { echo "no reporting database $rep: run bench/whole_road/run.sh first" >&2; exit 1; }

work=$(mktemp -d)
server=
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
start_server "$work" "$TARVIK_TEST_DB_PORT" "$db" "$program"
curl -s -XPOST "${auth[@]}" "$api/ltbpr/create-laporan" -d '{"tahun":2024,"bulan":12,"jenis_pelaporan":"0"}' >/dev/null

echo "bank: $db, $limit rows a page; machine: $(nproc) cores, $(uptime | sed 's/.*load/load/')"

# One grid: "name|kind|route without its page|the order clause|table|first page".
grids=()
count() { my -N -e "SELECT COUNT(*) FROM \`$rep\`.\`$1\`"; }
tables() { my -N -e "SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = '$rep' AND TABLE_NAME LIKE '$1' ORDER BY TABLE_NAME" | grep -E "$only" || true; }
for t in $(tables '202401\_0\_lbi\_2018\_%'); do
  form=${t#202401_0_lbi_2018_}
  case $form in
    00) continue ;;  # one row, no grid of pages
    00_*) code=form00${form#00_} ;;
    *_*) code=form${form%_*}0${form#*_} ;;
    *) code=form${form}00 ;;
  esac
  order="ORDER BY id"
  case $code in form0100 | form0101 | form0200) order="WHERE sandi_kantor IS NOT NULL AND sandi_kantor <> '' ORDER BY sandi_kantor, id" ;; esac
  grids+=("$code|paged|lapbul/$code?prefixTable=202401_0&withTotal=true|$order|$t|1")
done
for t in $(tables '202401\_0\_slik\_%'); do
  seg=${t#202401_0_slik_}
  keys=$(my -N -e "SELECT GROUP_CONCAT(COLUMN_NAME ORDER BY SEQ_IN_INDEX) FROM information_schema.STATISTICS WHERE
    TABLE_SCHEMA = '$rep' AND TABLE_NAME = '$t' AND INDEX_NAME = 'uk_slik_$seg'")
  [ "$keys" = NULL ] && continue  # the computation's own tables have no grid
  grids+=("slik_$seg|paged|slik/$seg?prefixTable=202401_0|ORDER BY $keys|$t|0")
done
for pair in nasabah:cif simpanan:no_rekening kewajiban:no_rekening simpanan_joint:cif,no_rekening; do
  name=${pair%%:*} keys=${pair#*:}
  t=202401_0_scv_$name
  [ -n "$(tables "$t")" ] || continue
  grids+=("scv_$name|paged|scv/${name/_/}?prefixTable=202401_0|ORDER BY $keys, id|$t|0")
done
for t in $(tables '20250131\_0\_obx\_%'); do
  form=${t#20250131_0_obx_}
  case $form in *_temp) continue ;; esac
  grids+=("obx_$form|whole|obox/${form/_/}?prefixTable=20250131_0|ORDER BY id|$t|0")
done
for t in $(tables '202412\_0\_ltbpr\_%'); do
  form=${t#202412_0_ltbpr_}
  grids+=("ltbpr_$form|whole|ltbpr/form${form,,}?prefixTable=202412_0|ORDER BY id|$t|0")
done

# The server's time for one request, in seconds; the reply's row count beside it.
ask() {
  local out
  out=$(curl -s -o "$work/reply.json" -w '%{time_total}' "${auth[@]}" "$api/$1")
  echo "$out $(jq 'if type == "array" then length elif .rows == null then 0 else (.rows | length) end' "$work/reply.json")"
}
# The database server's own time for statements in one session, in seconds.
plain() {
  my -N -e "SET @s = NOW(6); $1; SELECT TIMESTAMPDIFF(MICROSECOND, @s, NOW(6)) / 1e6" | tail -1
}
declare -A took
rounds=3
for round in $(seq 1 $rounds); do
  for g in "${grids[@]}"; do
    IFS='|' read -r name kind route order table first <<<"$g"
    if [ "$kind" = whole ]; then
      read -r s n < <(ask "$route")
      took[$name/page]+="$s " took[$name/rows]=$n
      took[$name/plain]+="$(plain "SELECT * FROM \`$rep\`.\`$table\` $order") "
      continue
    fi
    rows=$(count "$table")
    [ "$rows" -gt 0 ] || continue
    last=$(((rows - 1) / limit))
    read -r s n < <(ask "$route&page=$((last + first))&limit=$limit")
    took[$name/last]+="$s "
    read -r s n < <(ask "$route&page=$first&limit=$limit")
    took[$name/page]+="$s " took[$name/rows]=$rows
    if [ -z "${took[$name/sortcol]+set}" ]; then
      # From the first page: the column sorted (the second after the id and
      # the row flag) and the name column filtered (the first "nama…" column,
      # on the first row's name as a clerk would type it).
      took[$name/sortcol]=$(jq -r '[(.rows[0] // {}) | keys_unsorted[] | select(. != "id" and . != "flag_detail")][1] // ""' "$work/reply.json")
      took[$name/namecol]=$(jq -r '[(.rows[0] // {}) | keys_unsorted[] | select(test("^nama"))][0] // ""' "$work/reply.json")
      took[$name/nameval]=$(jq -r --arg c "${took[$name/namecol]}" 'if $c == "" then "" else (.rows[0][$c] // "" | tostring | select(. != "-") // "") end' "$work/reply.json")
    fi
    if [ -n "${took[$name/sortcol]}" ]; then
      read -r s n < <(ask "$route&page=$first&limit=$limit&sortBy=${took[$name/sortcol]}&sortDir=DESC")
      took[$name/sort]+="$s "
    fi
    if [ -n "${took[$name/nameval]}" ]; then
      read -r s n < <(ask "$route&page=$first&limit=$limit&${took[$name/namecol]}=$(jq -rn --arg v "${took[$name/nameval]}" '$v | @uri')")
      took[$name/filter]+="$s " took[$name/found]=$(jq '.total // (.rows | length)' "$work/reply.json")
    fi
    took[$name/plain]+="$(plain "SELECT * FROM \`$rep\`.\`$table\` $order LIMIT $limit") "
    took[$name/plainlast]+="$(plain "SELECT * FROM \`$rep\`.\`$table\` $order LIMIT $limit OFFSET $((last * limit))") "
    took[$name/count]+="$(plain "SELECT COUNT(*) FROM \`$rep\`.\`$table\`") "
  done
done

# "lowest/middle" of the rounds' times, in milliseconds.
span() { tr ' ' '\n' <<<"$1" | grep . | sort -g | awk '{ v[NR] = $1 } END { printf "%d/%d ms", v[1] * 1000, v[int((NR + 1) / 2)] * 1000 }'; }
printf '%-22s %9s  %-16s %-16s %-16s %-16s %-16s %-16s %s\n' grid rows "page 1" "plain page 1" "last page" "plain last" \
  "plain count" "sort" "name filter"
for g in "${grids[@]}"; do
  IFS='|' read -r name kind _ <<<"$g"
  [ -n "${took[$name/page]:-}" ] || continue
  if [ "$kind" = whole ]; then
    printf '%-22s %9s  %-16s %-16s   (whole form)\n' "$name" "${took[$name/rows]}" "$(span "${took[$name/page]}")" \
      "$(span "${took[$name/plain]}")"
  else
    sort=- filter=-
    [ -n "${took[$name/sort]:-}" ] && sort="$(span "${took[$name/sort]}")"
    [ -n "${took[$name/filter]:-}" ] &&
      filter="$(span "${took[$name/filter]}") (first $(awk '{ printf "%d", $1 * 1000 }' <<<"${took[$name/filter]}") ms; ${took[$name/namecol]}: ${took[$name/found]} rows)"
    printf '%-22s %9s  %-16s %-16s %-16s %-16s %-16s %-16s %s\n' "$name" "${took[$name/rows]}" \
      "$(span "${took[$name/page]}")" "$(span "${took[$name/plain]}")" "$(span "${took[$name/last]}")" \
      "$(span "${took[$name/plainlast]}")" "$(span "${took[$name/count]}")" "$sort" "$filter"
  fi
done
echo "machine at the end: $(uptime | sed 's/.*load/load/')"
