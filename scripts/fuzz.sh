#!/usr/bin/env bash
# Builds every libFuzzer target of tests/fuzz with clang and runs each for a bounded
# time, or (long mode) for a given number of executions.
# Usage: scripts/fuzz.sh [seconds per target, default 60]
#        scripts/fuzz.sh --runs N [--jobs J] [target...]
# Long mode runs each target (all of tests/fuzz, or the named ones) for N executions,
# split over J processes (default 1) that share the corpus, and prints a table of the
# executions each target made. Exits non-zero when a target fails to build or finds a
# crash; the crashing input is kept in build/fuzz/artifacts/<target>/.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

usage() {
  echo "usage: $0 [seconds per target] | $0 --runs N [--jobs J] [target...]" >&2
  exit 2
}
secs=60
runs=0
fuzz_jobs=1
targets=()
if [ "${1:-}" = "--runs" ]; then
  runs=${2:-}
  [[ "$runs" =~ ^[0-9]+$ ]] && [ "$runs" -ge 1 ] || usage
  shift 2
  if [ "${1:-}" = "--jobs" ]; then
    fuzz_jobs=${2:-}
    [[ "$fuzz_jobs" =~ ^[0-9]+$ ]] && [ "$fuzz_jobs" -ge 1 ] || usage
    shift 2
  fi
  targets=("$@")
elif [ $# -gt 0 ]; then
  secs=$1
  [[ "$secs" =~ ^[0-9]+$ ]] && [ "$secs" -ge 1 ] || usage
fi
build=${LUMIDEX_FUZZ_DIR:-build/fuzz}
jobs=${LUMIDEX_JOBS:-2}

"$root/scripts/install-deps.sh" clang libclang-rt-14-dev

# A cache made with another compiler cannot be switched to clang in place.
if [ -f "$build/CMakeCache.txt" ] && ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++' "$build/CMakeCache.txt"; then
  rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
fi
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DLUMIDEX_FUZZ=ON -DLUMIDEX_TESTS=OFF >/dev/null
ninja -C "$build" -j "$jobs"

shopt -s nullglob
if [ ${#targets[@]} -eq 0 ]; then
  for src in tests/fuzz/*.cpp; do targets+=("$(basename "$src" .cpp)"); done
fi
if [ ${#targets[@]} -eq 0 ]; then
  echo "No fuzz targets in tests/fuzz."
  exit 0
fi
for name in "${targets[@]}"; do
  [ -f "tests/fuzz/$name.cpp" ] || { echo "no fuzz target $name" >&2; exit 2; }
done

# Executions a libFuzzer log reports, summed over its processes.
executed() {
  local n=0 v
  for v in $(grep -ho '^stat::number_of_executed_units: *[0-9]*' "$@" | grep -o '[0-9]*$'); do n=$((n + v)); done
  echo "$n"
}

failed=()
table=()
for name in "${targets[@]}"; do
  corpus="$build/corpus/$name"
  artifacts="$build/artifacts/$name"
  mkdir -p "$corpus" "$artifacts"
  # -timeout and -rss_limit_mb turn a hang or a runaway allocation into a failure too;
  # the outer timeout only guards against the fuzzer itself not stopping.
  # Long runs share a busy machine for an hour or more: a slice starved for seconds is
  # no hang, so their limit per input is longer.
  limit=10; [ "$runs" -eq 0 ] || limit=60
  common=(-timeout="$limit" -rss_limit_mb=2048 -artifact_prefix="$artifacts/" -print_final_stats=1)
  if [ "$runs" -eq 0 ]; then
    echo "== $name: ${secs}s"
    logs=("$build/$name.log")
    if ! timeout --kill-after=30 $((secs + 120)) "$build/$name" "$corpus" -max_total_time="$secs" \
        "${common[@]}" 2>"${logs[0]}"; then
      tail -n 40 "${logs[0]}" >&2
      failed+=("$name")
    else
      grep -E '^(#[0-9]+ +DONE|stat::number_of_executed_units)' "${logs[0]}" || true
    fi
    continue
  fi
  echo "== $name: $runs executions in $fuzz_jobs process(es)"
  start=$(date +%s)
  before=$(ls "$artifacts" | wc -l)
  per=$(((runs + fuzz_jobs - 1) / fuzz_jobs))
  logs=()
  pids=()
  for j in $(seq 1 "$fuzz_jobs"); do
    log="$build/$name.long.$j.log"
    logs+=("$log")
    # Each process gets its own seed; the shared corpus folder passes finds between them.
    timeout --kill-after=30 36000 "$build/$name" "$corpus" -runs="$per" -seed="$((j * 7919))" \
      "${common[@]}" 2>"$log" &
    pids+=($!)
  done
  ok=1
  for i in "${!pids[@]}"; do
    if ! wait "${pids[$i]}"; then
      ok=0
      tail -n 40 "${logs[$i]}" >&2
    fi
  done
  n=$(executed "${logs[@]}")
  finds=$(($(ls "$artifacts" | wc -l) - before))
  table+=("$(printf '%-22s %12s executions %6ss  corpus=%s findings=%s' "$name" "$n" \
    "$(($(date +%s) - start))" "$(ls "$corpus" | wc -l)" "$finds")")
  [ "$ok" = 1 ] && [ "$finds" -eq 0 ] || failed+=("$name")
done

if [ ${#table[@]} -gt 0 ]; then
  echo "== executions per target"
  printf '%s\n' "${table[@]}"
fi
if [ ${#failed[@]} -gt 0 ]; then
  echo "Fuzz targets failed: ${failed[*]} (inputs in $build/artifacts/)" >&2
  exit 1
fi
if [ "$runs" -gt 0 ]; then
  echo "All ${#targets[@]} fuzz targets ran $runs executions each without a finding."
else
  echo "All ${#targets[@]} fuzz targets ran ${secs}s without a crash."
fi
