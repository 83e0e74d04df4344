#!/usr/bin/env bash
# A throw-away PostgreSQL cluster for the server tests, reachable only through a socket in its
# own folder.
#   pg_cluster.sh start DIR   prints the libpq connection string of the running cluster
#   pg_cluster.sh stop DIR
# initdb refuses to run as root, so root runs it as the unprivileged "postgres" user.
set -euo pipefail
BIN=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
[ -n "$BIN" ] || { echo "pg_cluster: PostgreSQL is not installed" >&2; exit 1; }
DIR=$2
AS=()
if [ "$(id -u)" -eq 0 ]; then
  AS=(runuser -u postgres --)
fi
PORT=55432
case "$1" in
  start)
    mkdir -p "$DIR"
    if [ ${#AS[@]} -gt 0 ]; then
      chown postgres "$DIR"
      # The unprivileged owner must be able to pass through the caller's temporary folder.
      chmod o+x "$(dirname "$DIR")"
    fi
    chmod 700 "$DIR"
    "${AS[@]}" "$BIN/initdb" -D "$DIR/data" -A trust -U postgres -E UTF8 --no-sync >"$DIR/initdb.log" 2>&1 \
      || { cat "$DIR/initdb.log" >&2; exit 1; }
    "${AS[@]}" "$BIN/pg_ctl" -D "$DIR/data" -l "$DIR/server.log" -w -s \
      -o "-k $DIR -p $PORT -c listen_addresses='' -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=400" \
      start >/dev/null || { cat "$DIR/server.log" >&2; exit 1; }
    echo "host=$DIR port=$PORT user=postgres dbname=postgres"
    ;;
  stop)
    [ -d "$DIR/data" ] && "${AS[@]}" "$BIN/pg_ctl" -D "$DIR/data" -m immediate -w -s stop >/dev/null 2>&1 || true
    ;;
  *) echo "usage: pg_cluster.sh start|stop DIR" >&2; exit 2 ;;
esac
