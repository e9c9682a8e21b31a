#!/usr/bin/env bash
# Starts or stops a private MariaDB server with its data in a folder of the project.
#   scripts/mariadb.sh start DIR PORT   (prints nothing; waits until it answers)
#   scripts/mariadb.sh stop DIR
# TARVIK_LOWER_CASE_TABLE_NAMES=0 starts a server that compares table names by case.
# TARVIK_DB_BUFFER_POOL sets the InnoDB buffer pool (default 256M, enough for the tests).
# TARVIK_DB_THROWAWAY=1 starts a server for data deleted after the run (the test
# command's): it never syncs to disk and keeps new tables in its one shared
# tablespace, so the tests' many short-lived tables make and remove no files.
set -euo pipefail
cmd=$1 dir=$(realpath -m "$2")
sock="$dir/mysqld.sock"
case "$cmd" in
  start)
    port=$3
    if [ -S "$sock" ] && mariadb --socket="$sock" -uroot -e 'select 1' >/dev/null 2>&1; then exit 0; fi
    # Each server keeps its temporary files in its own folder: a server starting
    # up deletes every "#sql*" file of its tmpdir, a running neighbour's included.
    mkdir -p "$dir/tmp"
    if [ ! -d "$dir/data/mysql" ]; then
      mariadb-install-db --no-defaults --datadir="$dir/data" --user="$(id -un)" \
        --auth-root-authentication-method=normal --tmpdir="$dir/tmp" >"$dir/install.log" 2>&1
    fi
    extra=()
    if [ "${TARVIK_DB_THROWAWAY:-0}" = 1 ]; then
      extra=(--innodb-flush-log-at-trx-commit=0 --innodb-flush-method=nosync --innodb-doublewrite=0 --innodb-file-per-table=0)
    fi
    mariadbd --no-defaults --datadir="$dir/data" --socket="$sock" --port="$port" --tmpdir="$dir/tmp" \
      --bind-address=127.0.0.1 --user="$(id -un)" --lower-case-table-names="${TARVIK_LOWER_CASE_TABLE_NAMES:-1}" --skip-log-bin \
      --pid-file="$dir/mysqld.pid" --max-connections=500 --innodb-buffer-pool-size="${TARVIK_DB_BUFFER_POOL:-256M}" \
      --innodb-flush-log-at-trx-commit=2 "${extra[@]}" >"$dir/mysqld.log" 2>&1 &
    server=$!
    for _ in $(seq 1 120); do
      # A server that exited (port taken, data folder locked) will never answer.
      kill -0 "$server" 2>/dev/null || break
      if mariadb --socket="$sock" -uroot -e 'select 1' >/dev/null 2>&1; then
        # TCP logins as root with no password, for the client library.
        mariadb --socket="$sock" -uroot -e "CREATE USER IF NOT EXISTS 'root'@'127.0.0.1' IDENTIFIED BY '';
          GRANT ALL ON *.* TO 'root'@'127.0.0.1' WITH GRANT OPTION; FLUSH PRIVILEGES;" >/dev/null
        exit 0
      fi
      sleep 0.5
    done
    echo "MariaDB did not start; see $dir/mysqld.log" >&2
    exit 1
    ;;
  stop)
    if [ -f "$dir/mysqld.pid" ]; then
      pid=$(cat "$dir/mysqld.pid")
      kill "$pid" 2>/dev/null || true
      for _ in $(seq 1 60); do kill -0 "$pid" 2>/dev/null || break; sleep 0.5; done
    fi
    ;;
esac
