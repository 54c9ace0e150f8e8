#!/usr/bin/env bash
# Load figures for dorv-backend: 100,000 seeded players, 200 concurrent clients mixing posts,
# top 100 and around-player reads, on SQLite and on PostgreSQL, one and two server processes
# sharing one address. Builds the optimised build/ first. Each row starts from the same seeded
# database; RUNS repeats the four rows (compare medians: the figures move with the machine's
# load, printed with each row).
# Every row runs twice: the clients as fast as they are answered (the capacity; latencies are
# then queueing at saturation), and paced at RATE requests per second (default 5000; latencies
# count from when each request was due).
#   scripts/backend-load.sh [SECONDS] [RUNS] [RATE]     (default 60 s, 1 run, 5000 requests/s)
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-60}
runs=${2:-1}
rate=${3:-5000}
scripts/install-deps.sh >/dev/null
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target dorv-backend dorv-backend-load >/dev/null
work="$PWD/build/load-run"
rm -rf "$work"; mkdir -p "$work"
# Run as root, the cluster runs as the postgres user, who may not reach the checkout (a clone
# under /root): it lives in a fresh folder of its own under /tmp then, removed at the end.
if [ "$(id -u)" -eq 0 ]; then
  pgdir=$(mktemp -d /tmp/dorv-load-pg.XXXXXX)
else
  pgdir="$work/pg"
fi
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  scripts/pg-cluster.sh stop "$pgdir"
}
trap cleanup EXIT
pg=$(scripts/pg-cluster.sh start "$pgdir")
psql "$pg" -qc "CREATE DATABASE dorv_seed" >/dev/null
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()')
run() {  # store, processes
  local store=$1 n=$2
  pids=()
  # A fresh copy of the seeded database for every row.
  case "$store" in
    sqlite:*) cp "$work/seed.db" "$work/load.db"; rm -f "$work/load.db-wal" "$work/load.db-shm" ;;
    *) PGOPTIONS=--client-min-messages=warning psql "$pg" -qc "DROP DATABASE IF EXISTS dorv_load WITH (FORCE)" -c "CREATE DATABASE dorv_load TEMPLATE dorv_seed" >/dev/null ;;
  esac
  for i in $(seq "$n"); do
    build/dorv-backend --listen 127.0.0.1:$port --db "$store" --login-limit 0 >"$work/server$i.log" 2>&1 &
    pids+=($!)
    until grep -q '^listening' "$work/server$i.log"; do
      kill -0 "${pids[-1]}" 2>/dev/null || { cat "$work/server$i.log"; exit 1; }
      sleep 0.1
    done
  done
  echo "== $(echo "$store" | cut -d: -f1), $n server process(es), 200 clients, $secs s, load average $(cut -d' ' -f1-3 /proc/loadavg)"
  build/dorv-backend-load --url "http://127.0.0.1:$port" --clients 200 --seconds "$secs"
  build/dorv-backend-load --url "http://127.0.0.1:$port" --clients 200 --seconds "$secs" --rate "$rate"
  for p in "${pids[@]}"; do kill "$p"; wait "$p" 2>/dev/null || true; done
  pids=()
}
build/dorv-backend-load --seed-db "sqlite:$work/seed.db" --players 100000
build/dorv-backend-load --seed-db "${pg%/*}/dorv_seed" --players 100000
for r in $(seq "$runs"); do
  run "sqlite:$work/load.db" 1
  run "sqlite:$work/load.db" 2
  run "${pg%/*}/dorv_load" 1
  run "${pg%/*}/dorv_load" 2
done
