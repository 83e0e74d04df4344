#!/usr/bin/env bash
# The sync server's load benchmark in one command: builds korvella305-server and
# bench_server_load (optimised), starts a throw-away PostgreSQL cluster with the usual durable
# settings (fsync and synchronous commit on), runs two server processes on it and the load, and
# removes the cluster. Everything listens on 127.0.0.1 or a socket in the cluster's folder.
#   bench/server_load.sh [bench_server_load options, e.g. --seconds 60 --farms 200]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${KORVELLA_BENCH_BUILD:-build/bench}
./scripts/setup-deps.sh >/dev/null
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVELLA_BENCH=ON -DKORVELLA_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-4}" --target korvella305-server bench_server_load >/dev/null

BIN=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
[ -n "$BIN" ] || { echo "server_load: PostgreSQL is not installed" >&2; exit 1; }
RUN=$(mktemp -d /tmp/korvella-load-pg.XXXXXX)
AS=()
if [ "$(id -u)" -eq 0 ]; then
  # initdb refuses root; the cluster belongs to the unprivileged "postgres" user.
  AS=(runuser -u postgres --)
  chown postgres "$RUN"
fi
PORT=55480
stop_cluster() {
  "${AS[@]}" "$BIN/pg_ctl" -D "$RUN/data" -m fast -w -s stop >/dev/null 2>&1 || true
  rm -rf "$RUN"
}
trap stop_cluster EXIT
"${AS[@]}" "$BIN/initdb" -D "$RUN/data" -A trust -U postgres -E UTF8 >"$RUN/initdb.log" 2>&1 \
  || { cat "$RUN/initdb.log" >&2; exit 1; }
"${AS[@]}" "$BIN/pg_ctl" -D "$RUN/data" -l "$RUN/server.log" -w -s \
  -o "-k $RUN -p $PORT -c listen_addresses='' -c max_connections=200" start >/dev/null \
  || { cat "$RUN/server.log" >&2; exit 1; }

"$BUILD/bench/bench_server_load" --server "$BUILD/server/korvella305-server" \
  --database "host=$RUN port=$PORT user=postgres dbname=postgres" "$@"
