#!/usr/bin/env bash
# The sessions monitor on a large server that the fake network library serves under
# Wine: 2,000 users, 5,000 sessions, 50,000 open files (20,000 on one account), every
# tenth user with a Polish, Cyrillic or full-width name.
#   merge:  the engine's merge of an unchanged poll against the merge as first
#           specified (linear look-ups, an 8-bit copy of each row), medians of 5;
#   window: the connected users window (on Xvfb) handling that list unchanged and with
#           100 files closed and 100 opened, against a full tree view rebuild, medians
#           of 5 (n/a while its driver is not there);
#   growth: the process's private bytes over 200 polls of the real engine (Wine counts
#           none, so there: the bytes in use in the process's heaps).
# Goals: merge at most 30 ms and ratio at most 0.1; window at most 50 ms unchanged and
# 250 ms changed; growth at most 256 KB.
# Usage: bench/sessions.sh [build folder, default build/x64]
# Works from a fresh clone: it installs what is missing, configures the build folder
# when it is not configured yet, and builds the drivers. Last line:
#   merge: ms=<m> naive_ms=<n> ratio=<r>; window: unchanged_ms=<u> changed_ms=<c> rebuild_ms=<b>; growth_kb=<g>
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build/x64}
limit=1800  # seconds, for any one driver run
sizes=(2000 5000 50000 20000)

"$root/scripts/install-deps.sh"
source "$root/bench/lib.sh"
bench_start
bench_build SessionsDriver
window_driver=""
# The window's driver comes with the window; until then its figures are n/a.
if bench_has_target SessionsWindowDriver; then
  bench_build SessionsWindowDriver
  window_driver="$build/bench/SessionsWindowDriver.exe"
fi
bench_wine_start

# One driver run: its last stdout line, or the reason it gave none.
drive() {
  local name=$1 out rc=0
  shift
  out=$(timeout "$limit" "$root/scripts/wine-run.sh" "$@" 2>"$work/$name.err" | tr -d '\r') || rc=$?
  printf '%s\n' "$out" >"$work/$name.out"
  [ "$rc" -eq 0 ] && [ -n "$out" ] || bench_no_result "$name" "$rc" "$out" "$work/$name.err" "$limit"
  tail -n 1 <<<"$out"
}

engine=$(drive engine "$build/bench/SessionsDriver.exe" "${sizes[@]}")
merge=$(bench_field merge_ms "$engine")
naive=$(bench_field naive_ms "$engine")
growth=$(bench_field growth_kb "$engine")
ratio=$(bench_ratio "$merge" "$naive" 3)

unchanged=n/a changed=n/a rebuild=n/a
if [ -n "$window_driver" ]; then
  window=$(drive window "$window_driver" "${sizes[@]}")
  unchanged=$(bench_field unchanged_ms "$window")
  changed=$(bench_field changed_ms "$window")
  rebuild=$(bench_field rebuild_ms "$window")
fi

printf '%-8s %s\n' engine "$(head -n -1 "$work/engine.out" | tr '\n' ' ')"
[ -n "$window_driver" ] && printf '%-8s %s\n' window "$(head -n -1 "$work/window.out" | tr '\n' ' ')"
echo "merge: ms=$merge naive_ms=$naive ratio=$ratio; window: unchanged_ms=$unchanged changed_ms=$changed rebuild_ms=$rebuild; growth_kb=$growth"
