#!/usr/bin/env bash
# Load figures for dorv-backend: 100,000 seeded players, 200 concurrent clients mixing posts,
# top 100 and around-player reads, on SQLite and on PostgreSQL, one and two server processes
# sharing one address. Builds the optimised build/ first.
#   scripts/backend-load.sh [SECONDS]     (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-60}
scripts/install-deps.sh >/dev/null
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target dorv-backend dorv-backend-load >/dev/null
work="$PWD/build/load-run"
rm -rf "$work"; mkdir -p "$work"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  scripts/pg-cluster.sh stop "$work/pg"
}
trap cleanup EXIT
pg=$(scripts/pg-cluster.sh start "$work/pg")
psql "$pg" -qc "CREATE DATABASE dorv_load" >/dev/null
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()')
run() {  # store, processes
  local store=$1 n=$2
  pids=()
  for i in $(seq "$n"); do
    build/dorv-backend --listen 127.0.0.1:$port --db "$store" --login-limit 0 >"$work/server$i.log" 2>&1 &
    pids+=($!)
    until grep -q '^listening' "$work/server$i.log"; do
      kill -0 "${pids[-1]}" 2>/dev/null || { cat "$work/server$i.log"; exit 1; }
      sleep 0.1
    done
  done
  echo "== $(echo "$store" | cut -d: -f1), $n server process(es), 200 clients, $secs s"
  build/dorv-backend-load --url "http://127.0.0.1:$port" --clients 200 --seconds "$secs"
  for p in "${pids[@]}"; do kill "$p"; wait "$p" 2>/dev/null || true; done
  pids=()
}
build/dorv-backend-load --seed-db "sqlite:$work/load.db" --players 100000
build/dorv-backend-load --seed-db "${pg%/*}/dorv_load" --players 100000
run "sqlite:$work/load.db" 1
run "sqlite:$work/load.db" 2
run "${pg%/*}/dorv_load" 1
run "${pg%/*}/dorv_load" 2
