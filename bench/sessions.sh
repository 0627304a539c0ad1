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
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake" >/dev/null
fi
build=$(cd "$build" && pwd)
jobs=${LUMIDEX_JOBS:-2}
ninja -C "$build" -j "$jobs" SessionsDriver >/dev/null
window_driver=""
# The window's driver comes with the window; until then its figures are n/a.
targets=$(ninja -C "$build" -t targets all 2>/dev/null || true)
if grep -q '^SessionsWindowDriver:' <<<"$targets"; then
  ninja -C "$build" -j "$jobs" SessionsWindowDriver >/dev/null
  window_driver="$build/bench/SessionsWindowDriver.exe"
fi

export LUMIDEX_WINEPREFIX="$build/bench-wineprefix"
source "$root/scripts/xvfb.sh"
work=$(mktemp -d /tmp/lumidex-sessions.XXXXXX)
cleanup() {
  WINEPREFIX="$LUMIDEX_WINEPREFIX" wineserver -k 2>/dev/null || true
  lumidex_stop_xvfb
  rm -rf "$work"
}
trap cleanup EXIT
lumidex_start_xvfb
"$root/scripts/wine-prefix.sh"

# One driver run: its last stdout line, or the reason it gave none.
drive() {
  local name=$1 out rc=0
  shift
  out=$(timeout "$limit" "$root/scripts/wine-run.sh" "$@" 2>"$work/$name.err" | tr -d '\r') || rc=$?
  printf '%s\n' "$out" >"$work/$name.out"
  if [ "$rc" -ne 0 ] || [ -z "$out" ]; then
    echo "sessions.sh: $name gave no result (exit $rc)" >&2
    cat "$work/$name.err" >&2
    exit 1
  fi
  tail -n 1 <<<"$out"
}
field() { sed -n "s/.*$1=\([0-9.n/a]*\).*/\1/p" <<<"$2"; }

engine=$(drive engine "$build/bench/SessionsDriver.exe" "${sizes[@]}")
merge=$(field merge_ms "$engine")
naive=$(field naive_ms "$engine")
growth=$(field growth_kb "$engine")
ratio=$(awk -v m="$merge" -v n="$naive" 'BEGIN { printf "%.3f", (n > 0 ? m / n : 0) }')

unchanged=n/a changed=n/a rebuild=n/a
if [ -n "$window_driver" ]; then
  window=$(drive window "$window_driver" "${sizes[@]}")
  unchanged=$(field unchanged_ms "$window")
  changed=$(field changed_ms "$window")
  rebuild=$(field rebuild_ms "$window")
fi

printf '%-8s %s\n' engine "$(head -n -1 "$work/engine.out" | tr '\n' ' ')"
[ -n "$window_driver" ] && printf '%-8s %s\n' window "$(head -n -1 "$work/window.out" | tr '\n' ' ')"
echo "merge: ms=$merge naive_ms=$naive ratio=$ratio; window: unchanged_ms=$unchanged changed_ms=$changed rebuild_ms=$rebuild; growth_kb=$growth"
