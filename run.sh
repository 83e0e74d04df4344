#!/usr/bin/env bash
# Installs what is missing, builds and starts Korvella 305.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup-deps.sh
BUILD=build/release
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVELLA_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j "$(nproc)" --target korvella305
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  # xvfb-run's own screen (1280 x 1024) is narrower than the window; this one holds it whole.
  SCREEN=1920x1080
  {
    echo "run.sh: this machine has no display (neither DISPLAY nor WAYLAND_DISPLAY is set)."
    echo "run.sh: Korvella 305 starts on an invisible virtual $SCREEN screen (xvfb-run), where nobody"
    echo "run.sh: can see its windows or answer its first-run dialog. To use the program, start"
    echo "run.sh: run.sh in a desktop session or over 'ssh -X'. Ctrl+C stops it."
  } >&2
  exec xvfb-run -a -s "-screen 0 ${SCREEN}x24" "$BUILD/src/korvella305" "$@"
fi
exec "$BUILD/src/korvella305" "$@"
