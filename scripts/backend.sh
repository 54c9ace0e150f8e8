#!/usr/bin/env bash
# Starts dorv-backend, the game's services as a network server, for players on several
# machines (installs what is missing and builds it first). Stops with Ctrl+C. Exits with the
# server's status: not 0 when it could not start (the address taken, a bad setting, a database
# it cannot use), with the server's reason on standard error.
#   scripts/backend.sh [sqlite|postgres] [dorv-backend settings ...]
# sqlite (default): the database is FOLDER/dorv-backend.db.
# postgres: a PostgreSQL cluster of its own in FOLDER/pg on a free loopback port, made on first
#   use and kept between runs; --db postgresql://... uses another. Several backend.sh postgres
#   of one FOLDER share the cluster: the first starts it, the last to stop stops it (its data
#   is kept). Run as root with FOLDER under a folder the postgres system user cannot reach
#   (/root), the cluster lives in a folder of its own under /tmp instead, named in FOLDER/pg.path.
# FOLDER is $XDG_DATA_HOME/dorv-backend (~/.local/share/dorv-backend), or $DORV_BACKEND_DIR.
# The remote configuration the games get is FOLDER/remote_config.json (a copy of the defaults
# on first use; edit it, the server reads it at every request and stores it in the database for
# the other processes). Without --listen the server listens on 127.0.0.1:8080. Everything after
# the store is passed on: see build/dorv-backend --help.
# DORV_BACKEND_BIN=PATH runs that server program instead of building build/dorv-backend.
set -euo pipefail
cd "$(dirname "$0")/.."
store=sqlite
if [ $# -gt 0 ] && { [ "$1" = sqlite ] || [ "$1" = postgres ]; }; then store=$1; shift; fi
folder=${DORV_BACKEND_DIR:-${XDG_DATA_HOME:-$HOME/.local/share}/dorv-backend}
mkdir -p "$folder"
bin=${DORV_BACKEND_BIN:-}
if [ -z "$bin" ]; then
  scripts/install-deps.sh >/dev/null
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build --target dorv-backend >/dev/null
  bin=build/dorv-backend
fi
[ -f "$folder/remote_config.json" ] || cp assets/remote_config.json "$folder/remote_config.json"
args=("$@")
has() { for a in "${args[@]}"; do [ "$a" = "$1" ] && return 0; done; return 1; }
has --listen || args+=(--listen 127.0.0.1:8080)
has --remote-config || args+=(--remote-config "$folder/remote_config.json")
root=$PWD
pgdir=
# The users of the shared cluster: one file per running backend.sh (its process id), changed
# under a lock; a user that died without cleaning up (kill -9) no longer counts.
users="$folder/pg.users"
locked() { (flock 9; "$@") 9>"$folder/pg.lock"; }
prune() {
  mkdir -p "$users"
  for f in "$users"/*; do
    [ -e "$f" ] || continue
    kill -0 "$(basename "$f")" 2>/dev/null || rm -f "$f"
  done
}
join() {
  prune
  local pg
  # The cluster must not inherit the lock (fd 9): it would hold it for as long as it runs.
  pg=$("$root/scripts/pg-cluster.sh" up "$pgdir" 9>&-)
  touch "$users/$$"
  echo "$pg" >"$folder/pg.address"
  psql "$pg" -tAc "SELECT 1 FROM pg_database WHERE datname = 'dorv'" | grep -q 1 || psql "$pg" -qc "CREATE DATABASE dorv"
}
leave() {
  rm -f "$users/$$"
  prune
  if [ -z "$(ls -A "$users")" ]; then
    "$root/scripts/pg-cluster.sh" down "$pgdir" 9>&-
  else
    echo "backend: the PostgreSQL cluster stays up for the other backend.sh of $folder" >&2
  fi
}
if ! has --db; then
  if [ "$store" = postgres ]; then
    pgdir="$folder/pg"
    if [ -f "$folder/pg.path" ]; then
      pgdir=$(cat "$folder/pg.path")
    elif [ "$(id -u)" -eq 0 ] && [ ! -d "$pgdir/data" ] && ! runuser -u postgres -- test -x "$folder"; then
      # PostgreSQL runs as the postgres user, who cannot reach a folder under a private one.
      pgdir=$(mktemp -d /tmp/dorv-backend-pg.XXXXXX)
      echo "$pgdir" >"$folder/pg.path"
      echo "backend: the postgres user cannot reach $folder; the cluster lives in $pgdir" >&2
    fi
    locked join
    trap 'locked leave' EXIT
    pg=$(cat "$folder/pg.address")
    args+=(--db "${pg%/*}/dorv")
  else
    args+=(--db "sqlite:$folder/dorv-backend.db")
  fi
fi
echo "backend: data in $folder (stop with Ctrl+C)"
# Not exec: the trap stops the PostgreSQL cluster once the server has stopped.
set +e
"$bin" "${args[@]}" &
server=$!
trap 'kill -TERM $server 2>/dev/null || true' INT TERM
wait $server
status=$?
# A signal to this script ends the wait while the server is still stopping: wait for its end.
while kill -0 $server 2>/dev/null; do
  wait $server
  status=$?
done
if [ $status -ne 0 ]; then echo "backend: dorv-backend ended with status $status" >&2; fi
exit $status
