#!/usr/bin/env bash
# The port scanner engine against nmap's connect scan, in two scenarios:
#   loopback: 50 listeners on 127.0.0.1, ports 1-65535, default settings, against
#             nmap -sT -Pn -n (plus a bare connect loop: what the socket layer alone costs);
#   filtered: a test host behind a veth pair, 50 listeners in 1-8192, every other port
#             dropped by an nft rule, ports 1-8192, ParallelConnects 512, against nmap's
#             default timing.
# The scanning side runs in a network namespace of its own with a Wine prefix of its
# own: under Wine the sockets live in the wineserver, which must start in that namespace.
# Times are medians of 3 runs; the engine's is its scan time inside the driver (Wine's
# start-up left out), nmap's the wall time of the process.
# Usage (as root): bench/portscan.sh [build folder, default build/x64]
# Works from a fresh clone: it installs what is missing, configures the build folder
# as scripts/test.sh does when it is not configured yet, and builds the driver.
# Prints a table and, as its last line:
#   loopback: ratio=<r> found=<f>/<n>; filtered: ratio=<r> found=<f>/<n>
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$here")
build=${1:-$root/build/x64}
runs=3
count=50
limit=1800  # seconds, for any one scan

scan_addr=10.213.7.1
host_addr=10.213.7.2
source "$here/lib.sh"
bench_netns_start "lmxb$$" nmap nftables
bench_build PortScanDriver
driver="$build/bench/PortScanDriver.exe"

# The scanner's namespace, and the test host's behind a veth pair.
netns_pair "$scan_addr" "$host_addr"

# Listeners that never accept: count ports at random in low..high, written to a file.
# listen <namespace> <address> <low> <high> <file>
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
' "$2" "$3" "$4" "$count" "$5" &
  netns_pids+=($!)
  netns_wait_file "$5" $! 10 || { echo "portscan.sh: listeners did not come up" >&2; exit 1; }
}

listen "$ns_scan" 127.0.0.1 1 65535 "$work/loopback.ports"
listen "$ns_host" "$host_addr" 1 8192 "$work/filtered.ports"
ports_set=$(paste -sd, "$work/filtered.ports")
ip netns exec "$ns_host" nft -f - <<EOF
table inet lumidex_bench {
  chain input {
    type filter hook input priority 0; policy accept;
    iifname "${tag}b" tcp dport != { $ports_set } drop
  }
}
EOF

# The prefix is created inside the namespace, untimed; one wineserver stays up there.
netns_wineserver
if ! warm=$(netns_run "$driver" scan 127.0.0.1 1 1 1 2>"$work/warm.err" | tr -d '\r') || [[ $warm != ms=* ]]; then
  echo "portscan.sh: the driver does not run under Wine in the namespace: ${warm:-no output}" >&2
  sed 's/^/  stderr: /' "$work/warm.err" >&2
  exit 1
fi

# One run; prints "<seconds> <found> <extra>" against the listener file.
# run <engine|bare|nmap> <address> <first> <last> <parallel> <listener file>
run() {
  local tool=$1 addr=$2 first=$3 last=$4 parallel=$5 file=$6 out ms found
  if [ "$tool" = nmap ]; then
    local t0 t1
    t0=$(date +%s%N)
    out=$(ip netns exec "$ns_scan" timeout "$limit" nmap -sT -Pn -n -p"$first-$last" "$addr" -oG - || true)
    t1=$(date +%s%N)
    ms=$(( (t1 - t0) / 1000000 ))
    found=$(grep -o '[0-9]*/open/' <<<"$out" | cut -d/ -f1 | sort -n || true)
  else
    local mode=scan rc=0
    [ "$tool" = bare ] && mode=bare
    out=$(netns_run "$driver" "$mode" "$addr" "$first" "$last" "$parallel" 2>"$work/driver.err" | tr -d '\r') || rc=$?
    ms=$(sed -n 's/^ms=\([0-9]*\) .*/\1/p' <<<"$out")
    found=$(sed -n 's/.* ports=\(.*\)$/\1/p' <<<"$out" | tr , '\n' | sed '/^$/d' | sort -n)
    if [ -z "$ms" ] || [ "$rc" -ne 0 ]; then
      bench_no_result "$tool on $addr" "$rc" "$out" "$work/driver.err" "$limit"
    fi
  fi
  [ -n "$ms" ] || { echo "portscan.sh: $tool gave no result: $out" >&2; exit 1; }
  local hit extra
  hit=$(comm -12 <(sort "$file") <(sort <<<"$found") | sed '/^$/d' | wc -l)
  extra=$(comm -13 <(sort "$file") <(sort <<<"$found") | sed '/^$/d' | wc -l)
  awk -v ms="$ms" -v h="$hit" -v e="$extra" 'BEGIN { printf "%.2f %d %d\n", ms / 1000, h, e }'
}

declare -A med fnd
printf '%-9s %-7s %-26s %8s %7s %6s\n' scenario tool "runs (s)" median found extra
row() {  # row <scenario> <tool> <address> <first> <last> <parallel> <listener file>
  local times=() founds=() extras=() line t f e
  for _ in $(seq "$runs"); do
    line=$(run "$2" "$3" "$4" "$5" "$6" "$7")
    read -r t f e <<<"$line"
    times+=("$t"); founds+=("$f"); extras+=("$e")
  done
  local m minf maxe
  m=$(printf '%s\n' "${times[@]}" | bench_median)
  minf=$(printf '%s\n' "${founds[@]}" | sort -n | head -1)
  maxe=$(printf '%s\n' "${extras[@]}" | sort -n | tail -1)
  med[$1-$2]=$m
  fnd[$1-$2]=$minf
  printf '%-9s %-7s %-26s %8s %4s/%-2s %6s\n' "$1" "$2" "${times[*]}" "$m" "$minf" "$count" "$maxe"
}
row loopback engine 127.0.0.1 1 65535 64 "$work/loopback.ports"
row loopback bare 127.0.0.1 1 65535 64 "$work/loopback.ports"
row loopback nmap 127.0.0.1 1 65535 0 "$work/loopback.ports"
row filtered engine "$host_addr" 1 8192 512 "$work/filtered.ports"
row filtered nmap "$host_addr" 1 8192 0 "$work/filtered.ports"

echo "engine/bare on loopback: $(bench_ratio "${med[loopback-engine]}" "${med[loopback-bare]}") (the engine's cost beside the socket layer's)"
echo "loopback: ratio=$(bench_ratio "${med[loopback-engine]}" "${med[loopback-nmap]}") found=${fnd[loopback-engine]}/$count;" \
  "filtered: ratio=$(bench_ratio "${med[filtered-engine]}" "${med[filtered-nmap]}") found=${fnd[filtered-engine]}/$count"
