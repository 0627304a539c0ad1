#!/usr/bin/env bash
# The connections monitor with many rows: in a network namespace of its own (a Wine
# prefix of its own, its wineserver started there, so the tables are the namespace's),
# a helper holds 500, then 5,000 loopback connections (about 1,000 and 10,000 TCP
# rows with the listener) and 20 UDP sockets. For each, the driver gives medians of 7:
# a direct IP Helper read of both tables, and one poll of the monitor as the program
# makes it, sending its list to a window that copies it; found = the helper's rows in
# the monitor's list. When the build has it, the connections window's driver times the
# window handling one list of the namespace's rows with repaint, a click on a column's
# header that sorts them, and a filter text that keeps half of them.
# Usage (as root): bench/conns.sh [build folder, default build/x64]
# Works from a fresh clone: it installs what is missing, configures the build folder
# as scripts/test.sh does when it is not configured yet, and builds the drivers.
# Prints a table and, as its last line (the 10,000-row case):
#   conns: rows=<n> found=<f>/<m> read_ms=<r> poll_ms=<p> ratio=<p/r>; window: fill_ms=<w> sort_ms=<s> filter_ms=<f>
# The window's goal: sort_ms and filter_ms within 16 ms (one frame at 60 Hz), fill_ms within
# 25 ms.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$here")
build=${1:-$root/build/x64}
runs=7
udp=20
limit=900  # seconds, for any one driver run or helper

source "$here/lib.sh"
bench_netns_start "lmxc$$"
bench_build ConnsDriver
driver="$build/bench/ConnsDriver.exe"
window_driver=
if bench_has_target ConnsWindowDriver; then
  bench_build ConnsWindowDriver
  window_driver="$build/bench/ConnsWindowDriver.exe"
fi

netns_loopback
# The window needs a display.
netns_display_start
netns_wineserver

# The helper: a listener on 127.0.0.1, <count> connections to it (both ends held) and
# <udp> UDP sockets; writes the rows it holds, one a line as the driver reads them, then
# waits to be ended (at most $limit seconds).
# hold <count> <rows file>
hold() {
  rm -f "$2"
  ip netns exec "$ns_scan" python3 -c '
import os, resource, socket, sys, time
count, udp, out, limit = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], int(sys.argv[4])
need = 2 * count + udp + 64
resource.setrlimit(resource.RLIMIT_NOFILE, (need, need))
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(1024)
port = listener.getsockname()[1]
rows, held = ["tcp 127.0.0.1:%d 0.0.0.0:0" % port], [listener]
deadline = time.time() + 120
for _ in range(count):
    if time.time() > deadline:
        sys.exit("connections took too long")
    c = socket.create_connection(("127.0.0.1", port))
    s, _ = listener.accept()
    cport = c.getsockname()[1]
    rows += ["tcp 127.0.0.1:%d 127.0.0.1:%d" % (cport, port), "tcp 127.0.0.1:%d 127.0.0.1:%d" % (port, cport)]
    held += [c, s]
for _ in range(udp):
    u = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    u.bind(("127.0.0.1", 0))
    rows.append("udp 127.0.0.1:%d" % u.getsockname()[1])
    held.append(u)
with open(out + ".tmp", "w") as f:
    f.write("\n".join(rows) + "\n")
os.rename(out + ".tmp", out)
time.sleep(limit)
' "$1" "$udp" "$2" "$limit" &
  holder=$!
  netns_pids+=("$holder")
  netns_wait_file "$2" "$holder" 120 || { echo "conns.sh: the helper did not hold its connections" >&2; exit 1; }
}
release() {
  kill "$holder" 2>/dev/null || true
  wait "$holder" 2>/dev/null || true
}

printf '%-12s %7s %12s %8s %8s %9s %6s %8s %8s %9s\n' connections rows found read_ms poll_ms first_ms ratio \
  fill_ms sort_ms filter_ms
last=
for count in 500 5000; do
  hold "$count" "$work/rows.$count"
  rc=0
  out=$(netns_run "$driver" "$work/rows.$count" "$runs" 2>"$work/driver.err" | tr -d '\r') || rc=$?
  line=$(grep '^read_ms=' <<<"$out" | tail -1 || true)
  [ -n "$line" ] && [ "$rc" -eq 0 ] || bench_no_result "ConnsDriver ($count connections)" "$rc" "$out" "$work/driver.err" "$limit"
  fill=- sort=- filter=-
  if [ -n "$window_driver" ]; then
    rc=0
    wout=$(netns_run "$window_driver" 2>"$work/window.err" | tr -d '\r') || rc=$?
    wline=$(grep '^window:' <<<"$wout" | tail -1 || true)
    [ -n "$wline" ] && [ "$rc" -eq 0 ] || bench_no_result "ConnsWindowDriver ($count connections)" "$rc" "$wout" "$work/window.err" "$limit"
    fill=$(bench_field fill_ms "$wline")
    sort=$(bench_field sort_ms "$wline")
    filter=$(bench_field filter_ms "$wline")
  fi
  release
  read_ms=$(bench_field read_ms "$line")
  poll_ms=$(bench_field poll_ms "$line")
  r=$(bench_ratio "$poll_ms" "$read_ms")
  printf '%-12s %7s %12s %8s %8s %9s %6s %8s %8s %9s\n' "$count" "$(bench_field table_rows "$line")" \
    "$(bench_field found "$line")" "$read_ms" "$poll_ms" "$(bench_field first_ms "$line")" "$r" "$fill" "$sort" \
    "$filter"
  last="conns: rows=$(bench_field rows "$line") found=$(bench_field found "$line") read_ms=$read_ms"
  last+=" poll_ms=$poll_ms ratio=$r;"
  last+=" window: fill_ms=$fill sort_ms=$sort filter_ms=$filter"
done
echo "$last"
