#!/usr/bin/env bash
# A PostgreSQL cluster of its own on a free loopback port, for tests, load runs and trying the
# server.
#   scripts/pg-cluster.sh start DIR   a fresh one (DIR emptied first); prints its address
#                                     postgresql://dorv@127.0.0.1:PORT/postgres
#   scripts/pg-cluster.sh stop DIR    stops it and removes DIR
#   scripts/pg-cluster.sh up DIR      starts the one in DIR, made on first use and kept (its
#                                     data survives a down); prints its address
#   scripts/pg-cluster.sh down DIR    stops it and keeps DIR
#   scripts/pg-cluster.sh replica DIR PRIMARY_DIR
#                                     a fresh streaming replica (hot standby, read-only) of the
#                                     running cluster in PRIMARY_DIR, in DIR (emptied first) on a
#                                     free port; prints its address. Stopped with stop DIR.
# The cluster trusts local connections of the user "dorv" and listens only on 127.0.0.1. Run as
# root, it runs as the "postgres" system user (PostgreSQL refuses root).
set -euo pipefail
cmd=${1:?start, stop, up, down or replica}
dir=${2:?data folder}
bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
if [ -z "$bin" ] || [ ! -x "$bin/initdb" ]; then
  echo "pg-cluster: PostgreSQL is not installed (scripts/install-deps.sh installs it)" >&2
  exit 1
fi
as_owner() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}
free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}
prepare() {
  mkdir -p "$dir"
  if [ "$(id -u)" -eq 0 ]; then
    chown postgres:postgres "$dir"
    if ! runuser -u postgres -- test -w "$dir"; then
      echo "pg-cluster: the postgres user cannot reach $dir (a parent folder is private); use a folder it can reach, e.g. under /tmp" >&2
      exit 1
    fi
  fi
}
init() {
  prepare
  as_owner "$bin/initdb" -D "$dir/data" -U dorv --auth=trust -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 \
    || { cat "$dir/initdb.log" >&2; exit 1; }
}
run() {  # port
  as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
    -o "-c listen_addresses=127.0.0.1 -c port=$1 -c unix_socket_directories='' -c max_connections=300 -c shared_buffers=128MB" \
    start >/dev/null || { cat "$dir/server.log" >&2; exit 1; }
  echo "$1" >"$dir/port"
  echo "postgresql://dorv@127.0.0.1:$1/postgres"
}
halt() {
  if [ -d "$dir/data" ]; then
    as_owner "$bin/pg_ctl" -D "$dir/data" -m "$1" -w stop >/dev/null 2>&1 || true
  fi
}
case "$cmd" in
  start)
    rm -rf "$dir"
    init
    run "$(free_port)"
    ;;
  stop)
    halt immediate
    rm -rf "$dir"
    ;;
  up)
    [ -f "$dir/data/PG_VERSION" ] || init
    if as_owner "$bin/pg_ctl" -D "$dir/data" status >/dev/null 2>&1; then
      echo "postgresql://dorv@127.0.0.1:$(cat "$dir/port")/postgres"
    else
      # The port it had, if it is still free; else another. Connections of the last run that
      # linger (TIME_WAIT) do not hold it: PostgreSQL listens with SO_REUSEADDR, so does the test.
      port=$(cat "$dir/port" 2>/dev/null || true)
      if [ -z "$port" ] || ! python3 -c "import socket,sys; s=socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1); s.bind(('127.0.0.1',$port))" 2>/dev/null; then
        port=$(free_port)
      fi
      run "$port"
    fi
    ;;
  down)
    halt fast
    ;;
  replica)
    primary=${3:?primary data folder}
    pport=$(cat "$primary/port" 2>/dev/null || true)
    if [ -z "$pport" ] || ! as_owner "$bin/pg_ctl" -D "$primary/data" status >/dev/null 2>&1; then
      echo "pg-cluster: no running cluster in $primary" >&2
      exit 1
    fi
    rm -rf "$dir"
    prepare
    # A copy of the primary taken over the replication protocol (the cluster trusts it from
    # 127.0.0.1), which then follows the primary's changes as they are written.
    as_owner "$bin/pg_basebackup" -h 127.0.0.1 -p "$pport" -U dorv -D "$dir/data" -R -X stream -c fast \
      >"$dir/basebackup.log" 2>&1 || { cat "$dir/basebackup.log" >&2; exit 1; }
    run "$(free_port)"
    ;;
  *)
    echo "pg-cluster: start, stop, up, down or replica" >&2
    exit 2
    ;;
esac
