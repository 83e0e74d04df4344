#!/usr/bin/env bash
# Pictures of every page, tab and dialog in the five languages on a generated farm, on a laptop
# screen (1366 x 768) and a desktop one (1920 x 1080), under Xvfb:
#   scripts/screenshots.sh [OUTPUT_FOLDER] [LANGUAGE...]
set -euo pipefail
cd "$(dirname "$0")/.."
OUT=$(realpath -m "${1:-build/screenshots}")
shift || true
./scripts/setup-deps.sh
BUILD=build/bench
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVELLA_BENCH=ON -DKORVELLA_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j "$(nproc)" --target korvella_screenshots
for size in 1366x768 1920x1080; do
  xvfb-run -a -s "-screen 0 ${size}x24" "$BUILD/bench/korvella_screenshots" "$OUT" "$@"
done
echo "Pictures in $OUT"
