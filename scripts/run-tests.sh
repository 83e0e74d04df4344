#!/usr/bin/env bash
# Runs the test suite of a build folder. Meant to run inside dbus-run-session:
# it starts a private gnome-keyring for the Secret Service tests.
set -euo pipefail
BUILD=${1:-build/test}
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$(pwd)/scripts/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
KEYRING_HOME=$(mktemp -d)
PG_HOME=$(mktemp -d)
PG_CLUSTER="$(cd "$(dirname "$0")/.." && pwd)/tests/server/pg_cluster.sh"
trap '"$PG_CLUSTER" stop "$PG_HOME/pg"; rm -rf "$KEYRING_HOME" "$PG_HOME"' EXIT
# The sync server's tests get a throw-away PostgreSQL cluster; from here on they must run.
KORVELLA_TEST_PG=$("$PG_CLUSTER" start "$PG_HOME/pg")
export KORVELLA_TEST_PG KORVELLA_SERVER_TESTS=1
export XDG_DATA_HOME="$KEYRING_HOME/data" XDG_RUNTIME_DIR="$KEYRING_HOME/run"
mkdir -p "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"; chmod 700 "$XDG_RUNTIME_DIR"
if [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] && command -v gnome-keyring-daemon >/dev/null; then
  # The daemon creates the "login" keyring and unlocks it with the password read from stdin.
  # An empty password would make it ask through a prompt that no test session can answer,
  # so it gets a throwaway one.
  eval "$(printf '%s' "korvella-test-$RANDOM$RANDOM" | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)" || true
  export GNOME_KEYRING_CONTROL
  # From here on the keyring tests must run; they fail instead of skipping.
  export KORVELLA_KEYRING_TESTS=1
fi
ctest --test-dir "$BUILD" --output-on-failure -j "$(nproc)"
