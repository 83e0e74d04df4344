#!/usr/bin/env bash
# Installs what is missing, builds and starts Korvella 305.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup-deps.sh
BUILD=build/release
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVELLA_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j "$(nproc)" --target korvella305
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a "$BUILD/src/korvella305" "$@"
fi
exec "$BUILD/src/korvella305" "$@"
