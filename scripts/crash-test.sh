#!/usr/bin/env bash
# Builds the crash-safety harness (Release with debug info) and runs it: RUNS times (default 1000)
# a child writes farm data through the program's code and is killed with SIGKILL at a random
# moment; after each kill the harness checks what the next start would find.
# Usage: scripts/crash-test.sh [runs] [extra harness options, e.g. --seed=N --only-run=K]
set -euo pipefail
cd "$(dirname "$0")/.."
RUNS=${1:-1000}
shift || true
BUILD=build/crash
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKORVELLA_CRASH_TEST=ON -DKORVELLA_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j 2 --target korvella_crash_test
exec "$BUILD/crash/korvella_crash_test" --runs="$RUNS" "$@"
