#!/usr/bin/env bash
# Starts dorv-backend, the game's services as a network server, for players on several
# machines (installs what is missing and builds it first). Stops with Ctrl+C.
#   scripts/backend.sh [sqlite|postgres] [dorv-backend settings ...]
# sqlite (default): the database is FOLDER/dorv-backend.db.
# postgres: a PostgreSQL cluster of its own in FOLDER/pg on a free loopback port, made on first
#   use and kept between runs (stopped with the server); --db postgresql://... uses another.
# FOLDER is $XDG_DATA_HOME/dorv-backend (~/.local/share/dorv-backend), or $DORV_BACKEND_DIR.
# The remote configuration the games get is FOLDER/remote_config.json (a copy of the defaults
# on first use; edit it, the server reads it at every request). Without --listen the server
# listens on 127.0.0.1:8080. Everything after the store is passed on: see build/dorv-backend --help.
set -euo pipefail
cd "$(dirname "$0")/.."
store=sqlite
if [ $# -gt 0 ] && { [ "$1" = sqlite ] || [ "$1" = postgres ]; }; then store=$1; shift; fi
folder=${DORV_BACKEND_DIR:-${XDG_DATA_HOME:-$HOME/.local/share}/dorv-backend}
mkdir -p "$folder"
scripts/install-deps.sh >/dev/null
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target dorv-backend >/dev/null
[ -f "$folder/remote_config.json" ] || cp assets/remote_config.json "$folder/remote_config.json"
args=("$@")
has() { for a in "${args[@]}"; do [ "$a" = "$1" ] && return 0; done; return 1; }
has --listen || args+=(--listen 127.0.0.1:8080)
has --remote-config || args+=(--remote-config "$folder/remote_config.json")
if ! has --db; then
  if [ "$store" = postgres ]; then
    pg=$(scripts/pg-cluster.sh up "$folder/pg")
    root=$PWD
    trap '"$root/scripts/pg-cluster.sh" down "$folder/pg"' EXIT
    base=${pg%/*}
    psql "$pg" -tAc "SELECT 1 FROM pg_database WHERE datname = 'dorv'" | grep -q 1 || psql "$pg" -qc "CREATE DATABASE dorv"
    args+=(--db "$base/dorv")
  else
    args+=(--db "sqlite:$folder/dorv-backend.db")
  fi
fi
echo "backend: data in $folder (stop with Ctrl+C)"
# Not exec: the trap stops the PostgreSQL cluster once the server has stopped.
build/dorv-backend "${args[@]}" &
server=$!
trap 'kill -TERM $server 2>/dev/null || true' INT TERM
wait $server || true
wait $server 2>/dev/null || true
