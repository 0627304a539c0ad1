#!/usr/bin/env bash
# The soak: the four engines driven hard for a long time in one process, as the tray
# program holds them, each with its window open; what the process holds after a warm-up
# against what it holds at the end.
#   connections: 100,000 polls of a namespace's tables while a helper keeps about 200
#                loopback connections opening and closing (the window refreshing);
#   sessions:    100,000 polls of the fake network library's server (100 sessions, 400
#                open files over 60 users), a tenth of its sessions and files replaced
#                after each poll;
#   network tree: 2,000 runs through the test network provider (the system's router)
#                with every host detail on;
#   scanner:     2,000 scans of ports 20000-20031 on 127.0.0.1 and 127.0.0.2 (four
#                listeners on the first), every tenth stopped as soon as it has begun
#                and started again at once.
# Design: one driver process (bench/SoakDriver.cpp) in a network namespace of its own
# (its wineserver started there, so the tables are the namespace's and every packet stays
# in it) makes the program's own main window, engines and windows; every start and stop
# goes through the tray's commands, and polls are counted from what the windows are sent.
# The monitors poll at UpdateTimeInterval 1 with a wait step of 5 ms in place of their
# 100 ms, so that 100,000 polls fit in the time. By default the four run at the same
# time: that is how the program holds them (one window thread serving four windows, two
# engines sharing the network library, four logs), and it takes a quarter of the wall
# time; --apart runs them one after another in the same process instead, which tells
# each module's growth apart. Each group has a warm-up of the first 5 % of its counts;
# the figures are taken with the engines stopped and the windows' queues emptied, after
# the warm-up and at the end: heap bytes in use (every heap of the process, the C
# runtime's among them), handles, GDI and USER objects (and the process's windows), and
# the largest log file seen (the logs are on, LogMaxSize=1024 KB, so that rollover is
# exercised). Goals: heap growth at most 1024 KB, handle, GDI and USER deltas within
# +-16, every log at most LogMaxSize and a line.
# Usage (as root): bench/soak.sh [--short] [--apart] [build folder, default build/x64]
#   --short: a twentieth of the counts, at most 12 minutes; the full run at most 45.
#   Each group stops at its time limit whatever it has done (cut=1 in the table): on
#   this loaded 2-core machine the connections monitor polls about 7 times a second
#   beside the others (the sessions monitor about 35), so its count is cut in both.
# Works from a fresh clone: it installs what is missing, configures the build folder
# as scripts/test.sh does when it is not configured yet, and builds the driver.
# Prints a table of the modules and one of the figures and, as its last line:
#   soak: polls=<n> heap_growth_kb=<x> handles_delta=<h> gdi_delta=<g> user_delta=<u> log_kb_max=<l>
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$here")
short=0
mode=together
build=
for arg in "$@"; do
  case $arg in
    --short) short=1 ;;
    --apart) mode=apart ;;
    -*) echo "usage: bench/soak.sh [--short] [--apart] [build folder]" >&2; exit 2 ;;
    *) build=$arg ;;
  esac
done
build=${build:-$root/build/x64}
counts=(100000 100000 2000 2000)  # connections polls, sessions polls, tree runs, scans
minutes=45
if [ "$short" = 1 ]; then
  counts=(5000 5000 100 100)
  minutes=12
fi
# LUMIDEX_SOAK_COUNTS="200 200 10 10": other counts (while tuning), with the short time.
if [ -n "${LUMIDEX_SOAK_COUNTS:-}" ]; then
  read -r -a counts <<<"$LUMIDEX_SOAK_COUNTS"
  minutes=12
fi
limit=$(((minutes + 10) * 60))  # seconds for the whole driver run, its stops and set-up
first_port=20000
last_port=20031
log_max_kb=1024

source "$here/lib.sh"
bench_netns_start "lmxs$$"
bench_build SoakDriver
driver="$build/bench/SoakDriver.exe"
provider="$build/tests/fakes/fakenp.dll"
[ -f "$provider" ] || { echo "soak.sh: the test network provider is not at $provider" >&2; exit 1; }

netns_loopback
netns_display_start

# The helper, in the namespace: four listeners of the scan range that take each
# connection and reset it, and about 200 loopback connections (100 pairs) of which two
# are reset and two made every 20 ms; resets leave no TIME_WAIT rows behind. It ends
# after $limit seconds at the latest.
ip netns exec "$ns_scan" python3 -c '
import os, random, selectors, socket, struct, sys, time
ready, limit, first = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
deadline = time.time() + limit
reset = struct.pack("ii", 1, 0)
sel = selectors.DefaultSelector()
for p in (first + 3, first + 9, first + 17, first + 30):
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("127.0.0.1", p))
    s.listen(128)
    s.setblocking(False)
    sel.register(s, selectors.EVENT_READ)
hub = socket.socket()
hub.bind(("127.0.0.1", 0))
hub.listen(128)
def pair():
    c = socket.create_connection(hub.getsockname())
    s, _ = hub.accept()
    for x in (c, s):
        x.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, reset)
    return c, s
held = [pair() for _ in range(100)]
with open(ready + ".tmp", "w") as f:
    f.write("ready\n")
os.rename(ready + ".tmp", ready)
churned = time.time()
while time.time() < deadline:
    for key, _ in sel.select(timeout=0.02):
        try:
            conn, _ = key.fileobj.accept()
            conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, reset)
            conn.close()
        except OSError:
            pass
    if time.time() - churned < 0.02:
        continue
    churned = time.time()
    for _ in range(2):
        i = random.randrange(len(held))
        for x in held[i]:
            x.close()
        held[i] = pair()
' "$work/helper.ready" "$limit" "$first_port" &
netns_pids+=($!)
netns_wait_file "$work/helper.ready" $! 60 || { echo "soak.sh: the helper did not come up" >&2; exit 1; }

winpath() { echo "Z:$(tr / '\\' <<<"$1")"; }
rc=0
out=$(netns_wine timeout "$limit" "$root/tests/fakes/with-test-provider.sh" "$provider" "$prefix" "$driver" \
  "$(winpath "$work")" "${counts[@]}" "$minutes" "$mode" "$first_port" "$last_port" 2>"$work/driver.err" |
  tr -d '\r') || rc=$?
logs=$(grep '^logs ' <<<"$out" || true)
[ "$rc" -eq 0 ] && [ -n "$logs" ] || bench_no_result SoakDriver "$rc" "$out" "$work/driver.err" "$limit"

# ---- The modules ----
printf '%-9s %8s %8s %9s %8s %12s %4s\n' module polls warm seconds per_s interrupted cut
total=0
while read -r line; do
  name=$(bench_field name "$line")
  polls=$(bench_field polls "$line")
  seconds=$(bench_field seconds "$line")
  total=$((total + polls))
  printf '%-9s %8s %8s %9s %8s %12s %4s\n' "$name" "$polls" "$(bench_field warm "$line")" "$seconds" \
    "$(bench_ratio "$polls" "$seconds" 1)" "$(bench_field interrupted "$line")" "$(bench_field cut "$line")"
done < <(grep '^module ' <<<"$out")

# ---- The figures: after the warm-up and at the end of each group ----
echo
printf '%-9s %-5s %10s %8s %6s %6s %8s\n' group when heap_kb handles gdi user windows
heap=0 handles=0 gdi=0 user=0
declare -A warm
while read -r line; do
  group=$(bench_field group "$line")
  when=$(bench_field when "$line")
  printf '%-9s %-5s %10s %8s %6s %6s %8s\n' "$group" "$when" "$(($(bench_field heap "$line") / 1024))" \
    "$(bench_field handles "$line")" "$(bench_field gdi "$line")" "$(bench_field user "$line")" \
    "$(bench_field windows "$line")"
  if [ "$when" = warm ]; then
    warm[$group]=$line
    continue
  fi
  before=${warm[$group]}
  d=()
  for f in heap handles gdi user windows; do d+=($(($(bench_field $f "$line") - $(bench_field $f "$before")))); done
  heap=$((heap + d[0])) handles=$((handles + d[1])) gdi=$((gdi + d[2])) user=$((user + d[3]))
  printf '%-9s %-5s %10s %8s %6s %6s %8s\n' "$group" delta "$(awk -v b="${d[0]}" 'BEGIN { printf "%.0f", b / 1024 }')" \
    "${d[1]}" "${d[2]}" "${d[3]}" "${d[4]}"
done < <(grep '^figures ' <<<"$out")
heap_kb=$(awk -v b="$heap" 'BEGIN { printf "%.0f", b / 1024 }')

# ---- The logs ----
echo
echo "log files at the end (LogMaxSize=$log_max_kb KB):"
find "$work/logs" -type f -printf '  %f %s\n' | sort
log_kb_max=$(awk -v b="$(bench_field max_bytes "$logs")" 'BEGIN { printf "%.0f", b / 1024 }')
echo "largest log file seen: $log_kb_max KB; folder at the end: $(($(bench_field total_bytes "$logs") / 1024)) KB"

over=()
[ "$heap_kb" -le 1024 ] || over+=("heap growth")
for d in "$handles" "$gdi" "$user"; do [ "${d#-}" -le 16 ] || { over+=("a handle, GDI or USER delta"); break; }; done
# One line more than LogMaxSize: a line is never cut.
[ "$(bench_field max_bytes "$logs")" -le $((log_max_kb * 1024 + 1024)) ] || over+=("log size")
if [ ${#over[@]} -eq 0 ]; then echo "goals: met"; else echo "goals: missed: ${over[*]}"; fi
echo "soak: polls=$total heap_growth_kb=$heap_kb handles_delta=$handles gdi_delta=$gdi user_delta=$user log_kb_max=$log_kb_max"
