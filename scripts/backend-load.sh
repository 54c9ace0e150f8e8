#!/usr/bin/env bash
# Load figures for dorv-backend: 100,000 seeded players, 200 concurrent clients mixing posts,
# top 100 and around-player reads, on SQLite and on PostgreSQL, one and two server processes
# sharing one address (--reuse-port), and the top-100 read alone; beside each, the figure of the
# bare HTTP layer (dorv-http-bare: the same event-driven server and handler pool with one fixed
# answer) measured in the same run, and the server's share of it. Builds the optimised build/
# first. Each row starts from the same seeded database; RUNS repeats the rows (compare medians:
# the figures move with the machine's load, printed with each row).
# Every row runs twice: the clients as fast as they are answered (the capacity; latencies are
# then queueing at saturation), and paced at RATE requests per second (default 5000; latencies
# count from when each request was due).
# The verification rows (each store): genuine game records are made first with build/dorv-lane
# (headless scripted games, a move about every 1.4 s), then
#   - the paced mix alone, and the paced mix with RECORD_RATE score posts a second (default 4)
#     carrying records (a quarter of them forged: the score edited up, or a higher score posted),
#     each by a fresh player: the post-to-leaderboard latency (median, p95) and the mix's
#     latencies beside those of the mix alone;
#   - a burst of record posts alone: the verification's throughput per worker core; and again with
#     two server processes sharing the address and the queue.
# The server runs VERIFY_WORKERS verification workers (default 2). ROWS=verify runs only the
# verification rows, ROWS=plain only the others.
# Everything it writes goes to build/load-run, removed at the end (also on failure or Ctrl+C).
#   scripts/backend-load.sh [SECONDS] [RUNS] [RATE] [RECORD_RATE]   (default 60 s, 1 run, 5000/s, 4/s)
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-60}
runs=${2:-1}
rate=${3:-5000}
record_rate=${4:-4}
rows=${ROWS:-all}
workers=${VERIFY_WORKERS:-2}
scripts/install-deps.sh >/dev/null
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j 6 --target dorv-backend dorv-backend-load dorv-http-bare dorv-lane >/dev/null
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
  scripts/pg-cluster.sh stop "$pgdir" || true
  rm -rf "$work"
}
trap cleanup EXIT
pg=$(scripts/pg-cluster.sh start "$pgdir")
psql "$pg" -qc "CREATE DATABASE dorv_seed" >/dev/null
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()')
bare=0 bare_paced=0 bare_top=0
start_and_wait() {  # log file, command...
  local log=$1; shift
  "$@" >"$log" 2>&1 &
  pids+=($!)
  until grep -q '^listening' "$log"; do
    kill -0 "${pids[-1]}" 2>/dev/null || { cat "$log"; exit 1; }
    sleep 0.1
  done
}
stop_all() {
  for p in "${pids[@]}"; do kill "$p"; wait "$p" 2>/dev/null || true; done
  pids=()
}
load() {  # prints the figures; sets $rps to the requests per second
  local out
  out=$(build/dorv-backend-load --url "http://127.0.0.1:$port" --clients 200 --seconds "$secs" "$@")
  echo "$out"
  rps=$(echo "$out" | awk 'NR==1{print $1}')
}
share() {  # server figure, bare figure
  awk -v s="$1" -v b="$2" 'BEGIN{ if (b > 0) printf "  server / bare HTTP layer: %.0f / %.0f requests/s = %.2f\n", s, b, s / b }'
}
measure_bare() {
  start_and_wait "$work/bare.log" build/dorv-http-bare --listen 127.0.0.1:$port
  echo "== bare HTTP layer (dorv-http-bare), 200 clients, $secs s, load average $(cut -d' ' -f1-3 /proc/loadavg)"
  load --no-loss-check; bare=$rps
  load --no-loss-check --rate "$rate"; bare_paced=$rps
  load --no-loss-check --top-only; bare_top=$rps
  stop_all
}
fresh_db() {  # store: a fresh copy of the seeded database
  case "$1" in
    sqlite:*) cp "$work/seed.db" "$work/load.db"; rm -f "$work/load.db-wal" "$work/load.db-shm" ;;
    *) PGOPTIONS=--client-min-messages=warning psql "$pg" -qc "DROP DATABASE IF EXISTS dorv_load WITH (FORCE)" -c "CREATE DATABASE dorv_load TEMPLATE dorv_seed" >/dev/null ;;
  esac
}
# Genuine games of this build: scripted taps along the lane, headless, each a finished record.
make_records() {
  records=()
  local i len
  for i in 1 2 3 4; do
    len=$(( (i * 23) % 70 + 20 ))
    mkdir -p "$work/game$i"
    awk -v len="$len" -v seed="$i" 'BEGIN { srand(seed); for (t = 1.0; t < len - 1; t += 0.9 + rand()) {
      x = 200 + int(rand() * 140); printf "at %.2f press %d 300\nat %.2f drag %d 300\nat %.2f release %d 300\n",
      t, x, t + 0.1, x + int(rand() * 40) - 20, t + 0.2, x } }' > "$work/game$i/play.txt"
    build/dorv-lane --headless --data-dir "$work/game$i/d" --seed "$i" --script "$work/game$i/play.txt" \
      --seconds "$len" --record "$work/game$i/r.dlr" > "$work/game$i/out.txt" 2>&1 || { cat "$work/game$i/out.txt"; exit 1; }
    records+=(--record "$work/game$i/r.dlr")
  done
  echo "== game records: $(for i in 1 2 3 4; do stat -c %s "$work/game$i/r.dlr"; done | paste -sd' ') bytes"
}
verify_rows() {  # store
  local store=$1 name
  name=$(echo "$store" | cut -d: -f1)
  fresh_db "$store"
  pids=()
  start_and_wait "$work/server1.log" build/dorv-backend --listen 127.0.0.1:$port --db "$store" --login-limit 0 \
    --no-access-log --verify-workers "$workers" --accept-unverified --unbound-records
  echo "== $name, verification: the paced mix alone ($rate requests/s, 200 clients, $secs s), load average $(cut -d' ' -f1-3 /proc/loadavg)"
  load --rate "$rate"
  echo "== $name, verification: the paced mix with $record_rate record posts/s, $workers workers, load average $(cut -d' ' -f1-3 /proc/loadavg)"
  load --rate "$rate" "${records[@]}" --record-rate "$record_rate" --worker-cores "$workers"
  echo "== $name, verification: a burst of $((workers * 40)) record posts alone, $workers workers, load average $(cut -d' ' -f1-3 /proc/loadavg)"
  build/dorv-backend-load --url "http://127.0.0.1:$port" "${records[@]}" --record-burst $((workers * 40)) \
    --record-clients $((workers * 4)) --forged-share 0 --worker-cores "$workers"
  stop_all
  # Two processes on one address and one database share the queue.
  for i in 1 2; do
    start_and_wait "$work/server$i.log" build/dorv-backend --listen 127.0.0.1:$port --db "$store" --login-limit 0 \
      --no-access-log --verify-workers "$workers" --accept-unverified --unbound-records --reuse-port
  done
  echo "== $name, verification: a burst of $((workers * 80)) record posts alone, 2 server processes of $workers workers, load average $(cut -d' ' -f1-3 /proc/loadavg)"
  build/dorv-backend-load --url "http://127.0.0.1:$port" "${records[@]}" --record-burst $((workers * 80)) \
    --record-clients $((workers * 8)) --forged-share 0 --worker-cores $((workers * 2))
  stop_all
}
run() {  # store, processes[, top]
  local store=$1 n=$2 top=${3:-}
  pids=()
  fresh_db "$store"  # a fresh copy of the seeded database for every row
  local share_flag=()
  [ "$n" -gt 1 ] && share_flag=(--reuse-port)
  for i in $(seq "$n"); do
    start_and_wait "$work/server$i.log" build/dorv-backend --listen 127.0.0.1:$port --db "$store" --login-limit 0 \
      --no-access-log --accept-unverified "${share_flag[@]}"
  done
  if [ -n "$top" ]; then
    echo "== $(echo "$store" | cut -d: -f1), $n server process(es), top-100 reads only, 200 clients, $secs s, load average $(cut -d' ' -f1-3 /proc/loadavg)"
    load --top-only; share "$rps" "$bare_top"
  else
    echo "== $(echo "$store" | cut -d: -f1), $n server process(es), 200 clients, $secs s, load average $(cut -d' ' -f1-3 /proc/loadavg)"
    load; share "$rps" "$bare"
    load --rate "$rate"
  fi
  stop_all
}
build/dorv-backend-load --seed-db "sqlite:$work/seed.db" --players 100000
build/dorv-backend-load --seed-db "${pg%/*}/dorv_seed" --players 100000
[ "$rows" != plain ] && make_records
for r in $(seq "$runs"); do
  if [ "$rows" != verify ]; then
    measure_bare
    run "sqlite:$work/load.db" 1
    run "sqlite:$work/load.db" 2
    run "sqlite:$work/load.db" 1 top
    run "${pg%/*}/dorv_load" 1
    run "${pg%/*}/dorv_load" 2
    run "${pg%/*}/dorv_load" 1 top
  fi
  if [ "$rows" != plain ]; then
    verify_rows "sqlite:$work/load.db"
    verify_rows "${pg%/*}/dorv_load"
  fi
done
