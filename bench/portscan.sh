#!/usr/bin/env bash
# The port scanner engine against nmap's connect scan (nmap -sT -Pn -n, default timing),
# in four scenarios on test hosts in network namespaces:
#   loopback:       50 listeners on 127.0.0.1, ports 1-65535, 64 connects in flight
#                   (plus a bare connect loop: what the socket layer alone costs);
#   filtered:       a test host behind a veth pair, 50 listeners in 1-8192, every other
#                   port dropped by an nft rule, ports 1-8192, default settings;
#   lossy:          a test host behind a user-space link (bench/netdelay.py) that holds
#                   the host's packets 20 ms and drops 1 % of them, 250 listeners in
#                   1-8192, ports 1-8192, default settings;
#   filtered-lossy: the filtered host's set-up behind a second such link that drops 1 %
#                   of the host's packets (no delay), ports 1-8192, default settings.
# Default settings: no ParallelConnects key in the engine's settings file.
# The scanning side runs in a network namespace of its own with a Wine prefix of its
# own: under Wine the sockets live in the wineserver, which must start in that namespace.
# Times are medians of 5 engine runs and
# of 3 runs of the bare loop and of nmap; the engine's is its scan time inside the
# driver (Wine's start-up left out), nmap's the wall time of the process. An engine scan
# still going at the limit below is stopped there and counted at that time with what it
# had found (marked + in the table).
# Usage (as root): bench/portscan.sh [build folder, default build/x64]
# Works from a fresh clone: it installs what is missing, configures the build folder
# as scripts/test.sh does when it is not configured yet, and builds the driver.
# Prints a table and, as its last line:
#   loopback: ratio=<r> found=<f>/<n>; filtered: ratio=<r> found=<f>/<n>;
#   lossy: ratio=<r> found=<f>/<n> exact=<k>/5; filtered-lossy: ratio=<r> found=<f>/<n> exact=<k>/5
# ratio: engine median / nmap median; found: the worst engine run's listeners found;
# exact: engine runs that found every listener and nothing else, within the limit.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$here")
build=${1:-$root/build/x64}
engine_runs=5
other_runs=3
# LUMIDEX_PORTSCAN_ONLY="filtered lossy": only those scenarios (while tuning).
only=${LUMIDEX_PORTSCAN_ONLY:-}
# Seconds an engine or bare scan may take: about three times the slowest one today (the
# loopback range); it bounds the bench when a scan stalls.
limit=120
wine_slack=60  # beyond it, for Wine's start and the scan's stop
nmap_limit=900

scan_addr=10.213.7.1
host_addr=10.213.7.2
lossy_scan=10.213.8.1
lossy_host=10.213.8.2
flossy_scan=10.213.9.1
flossy_host=10.213.9.2
source "$here/lib.sh"
bench_netns_start "lmxb$$" nmap nftables
bench_build PortScanDriver
driver="$build/bench/PortScanDriver.exe"

# The scanner's namespace, and the test host's behind a veth pair; the lossy hosts'
# links run between the same two namespaces (one wineserver serves every scenario) on
# addresses of their own.
netns_pair "$scan_addr" "$host_addr"
netns_delayed_link d "$lossy_scan" "$lossy_host" --delay-back 20 --loss-back 1
netns_delayed_link f "$flossy_scan" "$flossy_host" --loss-back 1

# Listeners that never accept: count ports at random in low..high, written to a file.
# listen <namespace> <address> <low> <high> <count> <file>
listen() {
  ip netns exec "$1" python3 -c '
import os, random, socket, sys, time
addr, low, high, count, out = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
socks, ports = [], []
for p in random.sample(range(low, high + 1), min(high - low + 1, count * 4)):
    if len(ports) == count:
        break
    s = socket.socket()
    try:
        s.bind((addr, p))
        s.listen(128)
    except OSError:
        s.close()
        continue
    socks.append(s)
    ports.append(p)
with open(out + ".tmp", "w") as f:
    f.write("\n".join(map(str, sorted(ports))) + "\n")
os.rename(out + ".tmp", out)
time.sleep(3600)
' "$2" "$3" "$4" "$5" "$6" &
  netns_pids+=($!)
  netns_wait_file "$6" $! 10 || { echo "portscan.sh: listeners did not come up" >&2; exit 1; }
}

listen "$ns_scan" 127.0.0.1 1 65535 50 "$work/loopback.ports"
listen "$ns_host" "$host_addr" 1 8192 50 "$work/filtered.ports"
listen "$ns_host" "$lossy_host" 1 8192 250 "$work/lossy.ports"
listen "$ns_host" "$flossy_host" 1 8192 50 "$work/filtered-lossy.ports"
ip netns exec "$ns_host" nft -f - <<EOF
table inet lumidex_bench {
  chain input {
    type filter hook input priority 0; policy accept;
    iifname "${tag}b" tcp dport != { $(paste -sd, "$work/filtered.ports") } drop
    iifname "${tag}fh" tcp dport != { $(paste -sd, "$work/filtered-lossy.ports") } drop
  }
}
EOF

# The prefix is created inside the namespace, untimed; one wineserver stays up there.
netns_wineserver
if ! warm=$(limit=$((limit + wine_slack)) netns_run "$driver" scan 127.0.0.1 1 1 1 "$limit" 2>"$work/warm.err" |
  tr -d '\r') || [[ $warm != ms=* ]]; then
  echo "portscan.sh: the driver does not run under Wine in the namespace: ${warm:-no output}" >&2
  sed 's/^/  stderr: /' "$work/warm.err" >&2
  exit 1
fi

# The lossy link's round trip as a connect to one of its listeners sees it: the 20 ms
# the link adds plus the forwarding's own cost (a lost reply shows as a second more).
ip netns exec "$ns_scan" python3 -c '
import socket, statistics, sys, time
addr, port = sys.argv[1], int(sys.argv[2])
rtts = []
for _ in range(40):
    t = time.monotonic()
    socket.create_connection((addr, port), timeout=10).close()
    rtts.append((time.monotonic() - t) * 1000)
print("lossy link: connect round trip %.1f ms median, %.1f to %.1f ms (40 connects)"
      % (statistics.median(rtts), min(rtts), max(rtts)))
' "$lossy_host" "$(head -1 "$work/lossy.ports")"

# One run; prints "<seconds> <found> <extra> <cut>" against the listener file.
# run <engine|bare|nmap> <address> <first> <last> <parallel, 0: default> <listener file>
run() {
  local tool=$1 addr=$2 first=$3 last=$4 parallel=$5 file=$6 out ms found cut=0 rc=0
  if [ "$tool" = nmap ]; then
    local t0 t1
    t0=$(date +%s%N)
    out=$(ip netns exec "$ns_scan" timeout "$nmap_limit" nmap -sT -Pn -n -p"$first-$last" "$addr" -oG - \
      2>"$work/nmap.err") || rc=$?
    t1=$(date +%s%N)
    [ "$rc" -eq 0 ] || bench_no_result "nmap on $addr" "$rc" "$out" "$work/nmap.err" "$nmap_limit"
    ms=$(((t1 - t0) / 1000000))
    found=$(grep -o '[0-9]*/open/' <<<"$out" | cut -d/ -f1 | sort -n || true)
  else
    local mode=scan
    [ "$tool" = bare ] && mode=bare
    out=$(limit=$((limit + wine_slack)) netns_run "$driver" "$mode" "$addr" "$first" "$last" "$parallel" "$limit" \
      2>"$work/driver.err" | tr -d '\r') || rc=$?
    ms=$(sed -n 's/^ms=\([0-9]*\) .*/\1/p' <<<"$out")
    cut=$(bench_field cut "$out")
    found=$(sed -n 's/.* ports=\(.*\)$/\1/p' <<<"$out" | tr , '\n' | sed '/^$/d' | sort -n)
    if [ -z "$ms" ] || [ "$rc" -ne 0 ]; then
      bench_no_result "$tool on $addr" "$rc" "$out" "$work/driver.err" "$((limit + wine_slack))"
    fi
  fi
  local hit extra
  hit=$(comm -12 <(sort "$file") <(sort <<<"$found") | sed '/^$/d' | wc -l)
  extra=$(comm -13 <(sort "$file") <(sort <<<"$found") | sed '/^$/d' | wc -l)
  awk -v ms="$ms" -v h="$hit" -v e="$extra" -v c="${cut:-0}" 'BEGIN { printf "%.2f %d %d %d\n", ms / 1000, h, e, c }'
}

declare -A med fnd exact
cut_runs=0
printf '%-14s %-6s %-41s %7s %7s %5s %5s\n' scenario tool "runs (s)" median found extra exact
# One line of the table: every run of one tool on one scenario's host, against the
# scenario's listener file; a run cut at the limit is shown with a +.
# row <scenario> <tool> <runs> <address> <first> <last> <parallel, 0: default>
row() {
  if [ -n "$only" ] && [[ " $only " != *" $1 "* ]]; then return; fi
  local file="$work/$1.ports" times=() shown=() founds=() extras=() line t f e c k=0 n
  n=$(wc -l <"$file")
  for _ in $(seq "$3"); do
    line=$(run "$2" "$4" "$5" "$6" "$7" "$file")
    read -r t f e c <<<"$line"
    times+=("$t"); founds+=("$f"); extras+=("$e")
    if [ "$c" = 1 ]; then
      shown+=("$t+")
      cut_runs=$((cut_runs + 1))
    else
      shown+=("$t")
    fi
    if [ "$c" = 0 ] && [ "$f" -eq "$n" ] && [ "$e" -eq 0 ]; then k=$((k + 1)); fi
  done
  local m minf maxe
  m=$(printf '%s\n' "${times[@]}" | bench_median)
  minf=$(printf '%s\n' "${founds[@]}" | sort -n | head -1)
  maxe=$(printf '%s\n' "${extras[@]}" | sort -n | tail -1)
  med[$1-$2]=$m
  fnd[$1-$2]="$minf/$n"
  exact[$1-$2]="$k/$3"
  printf '%-14s %-6s %-41s %7s %7s %5s %5s\n' "$1" "$2" "${shown[*]}" "$m" "$minf/$n" "$maxe" "$k/$3"
}
row loopback engine "$engine_runs" 127.0.0.1 1 65535 64
row loopback bare "$other_runs" 127.0.0.1 1 65535 64
row loopback nmap "$other_runs" 127.0.0.1 1 65535 0
row filtered engine "$engine_runs" "$host_addr" 1 8192 0
row filtered nmap "$other_runs" "$host_addr" 1 8192 0
row lossy engine "$engine_runs" "$lossy_host" 1 8192 0
row lossy nmap "$other_runs" "$lossy_host" 1 8192 0
row filtered-lossy engine "$engine_runs" "$flossy_host" 1 8192 0
row filtered-lossy nmap "$other_runs" "$flossy_host" 1 8192 0

# What the two links dropped of the host's packets (the replies the scanner waits for).
for link in d:lossy f:filtered-lossy; do
  counts=$(netns_delayed_link_counts "${link%%:*}" || true)
  got=$(sed -n 's/^back_read=//p' <<<"$counts")
  lost=$(sed -n 's/^back_dropped=//p' <<<"$counts")
  echo "${link#*:} link: ${lost:-?} of ${got:-?} host packets dropped ($(bench_ratio "$((${lost:-0} * 100))" "${got:-0}") %)"
done
[ "$cut_runs" -eq 0 ] ||
  echo "$cut_runs scan(s) stopped at the $limit s limit: their scenarios' ratios are at least the figures below"
if [ -n "$only" ]; then
  for k in "${!med[@]}"; do echo "$k: median ${med[$k]} s found ${fnd[$k]} exact ${exact[$k]}"; done
  exit 0
fi
echo "engine/bare on loopback: $(bench_ratio "${med[loopback-engine]}" "${med[loopback-bare]}") (the engine's cost beside the socket layer's)"
ratio() { bench_ratio "${med[$1-engine]}" "${med[$1-nmap]}"; }
echo "loopback: ratio=$(ratio loopback) found=${fnd[loopback-engine]};" \
  "filtered: ratio=$(ratio filtered) found=${fnd[filtered-engine]};" \
  "lossy: ratio=$(ratio lossy) found=${fnd[lossy-engine]} exact=${exact[lossy-engine]};" \
  "filtered-lossy: ratio=$(ratio filtered-lossy) found=${fnd[filtered-lossy-engine]}" \
  "exact=${exact[filtered-lossy-engine]}"
