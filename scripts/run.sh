#!/usr/bin/env bash
# Installs what is missing, builds, starts a local MariaDB holding a small demo
# bank, writes a configuration pointing at it and runs the server headless.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target tarvik-server tarvik-demobank

dir=.local/rundb
port=${TARVIK_DB_PORT:-3307}
# A quarter of the machine's memory for the buffer pool, so that a bank-sized
# report table is scanned in memory (takes effect when the server starts).
if [ -z "${TARVIK_DB_BUFFER_POOL:-}" ] && [ -r /proc/meminfo ]; then
  export TARVIK_DB_BUFFER_POOL="$(awk '/^MemTotal:/ { print int($2 / 4 / 1024) "M" }' /proc/meminfo)"
fi
bash scripts/mariadb.sh start "$dir" "$port"
# TARVIK_DEMO_SIZE=large makes a bank of realistic size (150,000 loans, 1,000,000
# savings accounts); it applies when the demo bank is created (remove .local/rundb to redo it).
size=()
if [ "${TARVIK_DEMO_SIZE:-}" = "large" ]; then size=(--loans 150000 --savings 1000000); fi
if ! mariadb -h127.0.0.1 -P"$port" -uroot -e 'use bprlavo' 2>/dev/null; then
  build/tools/demobank/tarvik-demobank --host 127.0.0.1 --port "$port" --user root --main bprlavo --sys bprlavo_sys "${size[@]}"
fi

# The server keeps its configuration and log under this home folder.
export HOME="$PWD/.local/home"
mkdir -p "$HOME/.tarvik-backend"
cfg="$HOME/.tarvik-backend/config.json"
if [ ! -f "$cfg" ]; then
  cat >"$cfg" <<JSON
{
  "server": {"port": 44593, "bpr_name": "PT BPR DEMO SEJAHTERA"},
  "database_main": {"host": "127.0.0.1", "port": $port, "name": "bprlavo", "user": "root", "password": ""},
  "database_sys": {"host": "127.0.0.1", "port": $port, "name": "bprlavo_sys", "user": "root", "password": ""},
  "database_ckpn": {"host": "127.0.0.1", "port": $port, "name": "bprlavo", "user": "root", "password": ""},
  "redis": {"host": "localhost", "port": 6379}
}
JSON
  chmod 600 "$cfg"
fi
echo "Demo login: ADMIN / admin"
HEADLESS=1 exec build/cmd/server/tarvik-server "$@"
