#!/usr/bin/env bash
# Installs what is missing, builds with sanitizers and warnings as errors, runs every test.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup-deps.sh
BUILD=build/test
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DKORVELLA_SANITIZE=ON -DKORVELLA_WERROR=ON -DKORVELLA_TESTS=ON >/dev/null
cmake --build "$BUILD" -j "$(nproc)"
# The keyring tests need a session bus; the runner starts one with its own keyring.
exec dbus-run-session -- ./scripts/run-tests.sh "$BUILD"
