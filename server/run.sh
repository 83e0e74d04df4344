#!/usr/bin/env bash
# Runs the sync server on this computer at http://127.0.0.1:8305 (one command).
# Installs what is missing and builds; with no database configured (KORVELLA_SERVER_DATABASE or
# the settings file), it keeps a PostgreSQL cluster of its own under the data folder
# (KORVELLA_SERVER_DATA, default ~/.local/share/korvella305-server) and starts it as needed.
#   server/run.sh                                  serve
#   server/run.sh admin create-farm --farm NAME --owner LOGIN   (password on standard input)
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup-deps.sh

BUILD=build/server
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVELLA_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j "${JOBS:-4}" --target korvella305-server

DATA=${KORVELLA_SERVER_DATA:-$HOME/.local/share/korvella305-server}
if [ -z "${KORVELLA_SERVER_DATABASE:-}" ] && [ -z "${KORVELLA_SERVER_CONFIG:-}" ] &&
   [ ! -f /etc/korvella305-server.json ]; then
  BIN=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)
  PORT=55305
  AS=()
  if [ "$(id -u)" -eq 0 ]; then
    # PostgreSQL refuses to run as root: the cluster belongs to the "postgres" system user.
    id postgres >/dev/null 2>&1 || useradd --system --home-dir /var/lib/postgresql --shell /usr/sbin/nologin postgres
    AS=(runuser -u postgres --)
  fi
  mkdir -p "$DATA"
  if [ ${#AS[@]} -gt 0 ]; then chown postgres "$DATA"; fi
  chmod 700 "$DATA"
  if [ ! -f "$DATA/pg/PG_VERSION" ]; then
    "${AS[@]}" "$BIN/initdb" -D "$DATA/pg" -A peer -U postgres -E UTF8 >/dev/null
  fi
  if ! "${AS[@]}" "$BIN/pg_ctl" -D "$DATA/pg" status >/dev/null 2>&1; then
    "${AS[@]}" "$BIN/pg_ctl" -D "$DATA/pg" -l "$DATA/postgres.log" -w -s \
      -o "-k $DATA -p $PORT -c listen_addresses=''" start
  fi
  # The socket lies in a folder only its owner can enter; the server runs as that owner.
  export KORVELLA_SERVER_DATABASE="host=$DATA port=$PORT user=postgres dbname=postgres"
  SERVER=("${AS[@]}")
else
  SERVER=()
fi
# Plain http on this computer only: cookies without "Secure" (refused on any other address).
export KORVELLA_SERVER_LISTEN=${KORVELLA_SERVER_LISTEN:-127.0.0.1}
export KORVELLA_SERVER_PORT=${KORVELLA_SERVER_PORT:-8305}
[ "$KORVELLA_SERVER_LISTEN" = 127.0.0.1 ] && export KORVELLA_SERVER_INSECURE_COOKIES=${KORVELLA_SERVER_INSECURE_COOKIES:-1}
exec "${SERVER[@]}" env KORVELLA_SERVER_DATABASE="${KORVELLA_SERVER_DATABASE:-}" \
  KORVELLA_SERVER_LISTEN="$KORVELLA_SERVER_LISTEN" KORVELLA_SERVER_PORT="$KORVELLA_SERVER_PORT" \
  KORVELLA_SERVER_INSECURE_COOKIES="${KORVELLA_SERVER_INSECURE_COOKIES:-0}" \
  "$BUILD/server/korvella305-server" "$@"
