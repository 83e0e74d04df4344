#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for the given time, one after another.
#   scripts/fuzz.sh [seconds per target, default 60] [target ...]
#   FUZZ_RUNS=N stops a target after N executions instead, when that comes first.
#   FUZZ_MAX_LEN=N sets the longest input (libFuzzer -max_len); the targets default to the CMake
#   setting KORVELLA_FUZZ_MAX_LEN (1,100,000 bytes).
# Working copies of the seed corpora, logs and findings live under build/fuzz/run/; the seeds in
# fuzz/corpus stay as they are. Prints executions, speed, coverage and findings per target.
set -uo pipefail
cd "$(dirname "$0")/.."

SECONDS_PER_TARGET=${1:-60}
shift || true
ALL_TARGETS=(release_version dates translate_text farm_config server_config update_config update_manifest
             backup_file backup_payload mobile_command sync_response server_request)
TARGETS=("$@")
[ ${#TARGETS[@]} -eq 0 ] && TARGETS=("${ALL_TARGETS[@]}")

./scripts/setup-deps.sh clang libclang-rt-14-dev || exit 1

BUILD=build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKORVELLA_FUZZ=ON -DKORVELLA_TESTS=OFF >/dev/null || exit 1
cmake --build "$BUILD" -j "$(nproc)" --target "${TARGETS[@]/#/fuzz_}" || exit 1

RUN="$BUILD/run"
# The targets' data roots and databases: in memory when the machine has it.
[ -d /dev/shm ] && [ -w /dev/shm ] && export TMPDIR=/dev/shm
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
status=0
printf '%-16s %12s %8s %6s %7s %7s %s\n' target executions exec/s cov ft corpus findings
for t in "${TARGETS[@]}"; do
  work="$RUN/corpus/$t" findings="$RUN/findings/$t"
  mkdir -p "$work" "$findings"
  cp -n fuzz/corpus/"$t"/* "$work"/ 2>/dev/null
  args=(-max_total_time="$SECONDS_PER_TARGET" -print_final_stats=1 -artifact_prefix="$findings/")
  [ -n "${FUZZ_RUNS:-}" ] && args+=(-runs="$FUZZ_RUNS")
  [ -n "${FUZZ_MAX_LEN:-}" ] && args+=(-max_len="$FUZZ_MAX_LEN")
  "$BUILD/fuzz/fuzz_$t" "${args[@]}" "$work" >"$RUN/$t.log" 2>&1
  rc=$?
  stats=$(grep -E '^#[0-9]+' "$RUN/$t.log" | tail -1)
  execs=$(grep -oP 'stat::number_of_executed_units:\s*\K[0-9]+' "$RUN/$t.log")
  speed=$(grep -oP 'stat::average_exec_per_sec:\s*\K[0-9]+' "$RUN/$t.log")
  cov=$(grep -oP 'cov: \K[0-9]+' <<<"$stats")
  ft=$(grep -oP 'ft: \K[0-9]+' <<<"$stats")
  corpus=$(ls "$work" | wc -l)
  found=$(ls "$findings" | wc -l)
  [ $rc -ne 0 ] || [ "$found" -gt 0 ] && status=1
  printf '%-16s %12s %8s %6s %7s %7s %s\n' "$t" "${execs:-?}" "${speed:-?}" "${cov:-?}" "${ft:-?}" "$corpus" \
    "$found$([ $rc -ne 0 ] && echo " (exit $rc, see $RUN/$t.log)")"
done
exit $status
