#!/usr/bin/env bash
# Builds every libFuzzer target of tests/fuzz with clang and runs each for a
# bounded time. Usage: scripts/fuzz.sh [seconds per target, default 60]
# Exits non-zero when a target fails to build or finds a crash; the crashing
# input is kept in build/fuzz/artifacts/<target>/.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

secs=${1:-60}
if ! [[ "$secs" =~ ^[0-9]+$ ]] || [ "$secs" -lt 1 ]; then
  echo "usage: $0 [seconds per target]" >&2
  exit 2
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
sources=(tests/fuzz/*.cpp)
if [ ${#sources[@]} -eq 0 ]; then
  echo "No fuzz targets in tests/fuzz."
  exit 0
fi

failed=()
for src in "${sources[@]}"; do
  name=$(basename "$src" .cpp)
  corpus="$build/corpus/$name"
  artifacts="$build/artifacts/$name"
  mkdir -p "$corpus" "$artifacts"
  echo "== $name: ${secs}s"
  # -timeout and -rss_limit_mb turn a hang or a runaway allocation into a failure too;
  # the outer timeout only guards against the fuzzer itself not stopping.
  if ! timeout --kill-after=30 $((secs + 120)) "$build/$name" "$corpus" \
      -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$artifacts/" -print_final_stats=1 2>"$build/$name.log"; then
    tail -n 40 "$build/$name.log" >&2
    failed+=("$name")
  else
    grep -E '^(#[0-9]+ +DONE|stat::number_of_executed_units)' "$build/$name.log" || true
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "Fuzz targets failed: ${failed[*]} (inputs in $build/artifacts/)" >&2
  exit 1
fi
echo "All ${#sources[@]} fuzz targets ran ${secs}s without a crash."
