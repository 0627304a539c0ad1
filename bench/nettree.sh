#!/usr/bin/env bash
# The network tree scanner's host-detail pool, in three measurements:
#   walk: 40 hosts of an in-process neighbourhood whose queries take a LAN's time
#         (lookup 50 ms, MAC 100, OS 250, users 250, shares 100; 4 hosts down whose
#         queries time out after 1.5 s, 2 s, 2 s, 1 s), pooled (HostInfoThreads 16)
#         against serial (HostInfoThreads 1), medians of 3 runs each; same = every
#         run gave identical records, notifications and log lines (time stamps cut);
#   nbt:  16 IP-named hosts behind a veth pair answered by a node-status responder
#         (12 after 200 ms, one with a zero unit id, one without names, two silent),
#         MAC only, through the system's NetBIOS under Wine, serial and pooled;
#         mac = exact MACs found (the fewer of the two runs), false = MACs invented,
#         same = both runs found the same;
#   stop: every host query hangs 5 s; how long SetState(0) takes 1 s into a pooled run.
# Everything runs in a network namespace of its own with a Wine prefix of its own
# (the wineserver must live in the namespace for NetBIOS to use its interfaces).
# Usage (as root): bench/nettree.sh [build folder, default build/x64]
# Works from a fresh clone: it installs what is missing, configures the build folder
# as scripts/test.sh does when it is not configured yet, and builds the driver.
# Prints a table and, as its last line:
#   walk: ratio=<r> same=<yes|no>; nbt: mac=<f>/<n> false=<k> same=<yes|no>; stop: ms=<m>
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$here")
build=${1:-$root/build/x64}
runs=3
limit=1800  # seconds, for any one driver run

source "$here/lib.sh"
bench_netns_start "lmxn$$"
bench_build NetTreeDriver
driver="$build/bench/NetTreeDriver.exe"

# 16 hosts behind a veth pair: 12 answer after 200 ms (MACs 02:00:5e:20:00:<host>),
# then one zero unit id, one without names, two silent.
hosts=()
specs=()
declare -A expected
for n in $(seq 2 17); do
  addr="10.213.10.$n"
  hosts+=("$addr")
  if [ "$n" -le 13 ]; then
    mac=$(printf '02:00:5e:20:00:%02x' "$n")
    specs+=("$addr=$mac@200")
    expected[$addr]=$(tr a-f: A-F' ' <<<"$mac")
  else
    case $n in 14) kind=zero ;; 15) kind=nonames ;; *) kind=silent ;; esac
    specs+=("$addr=$kind")
    expected[$addr]=nil
  fi
done
netns_pair 10.213.10.1 "${hosts[@]}"
netns_responder "$limit" "${specs[@]}"

# The prefix is created inside the namespace, untimed; one wineserver stays up there.
netns_wineserver

# One driver run; its stdout, or the reason it gave none.
drive() {
  local out rc=0
  out=$(netns_run "$driver" "$@" 2>"$work/driver.err" | tr -d '\r') || rc=$?
  if [ "$rc" -ne 0 ] || [[ $out != ms=* ]]; then
    bench_no_result "driver $1" "$rc" "$out" "$work/driver.err" "$limit"
  fi
  printf '%s\n' "$out"
}
ms_of() { sed -n 's/^ms=\([0-9]*\).*/\1/p' <<<"$1"; }
seconds() { awk -v ms="$1" 'BEGIN { printf "%.2f", ms / 1000 }'; }
winpath() { echo "Z:$(tr / '\\' <<<"$1")"; }

# ---- walk ----
printf '%-6s %-8s %-26s %8s\n' part mode "runs (s)" median
declare -A med
same=yes
for mode in serial pooled; do
  threads=1
  [ "$mode" = pooled ] && threads=16
  times=()
  for r in $(seq "$runs"); do
    out=$(drive walk "$threads" "$(winpath "$work/walk-$mode-$r.txt")")
    times+=("$(seconds "$(ms_of "$out")")")
    cmp -s "$work/walk-serial-1.txt" "$work/walk-$mode-$r.txt" || same=no
  done
  med[$mode]=$(printf '%s\n' "${times[@]}" | bench_median)
  printf '%-6s %-8s %-26s %8s\n' walk "$mode" "${times[*]}" "${med[$mode]}"
done
if [ "$same" = no ]; then
  for f in "$work"/walk-*.txt; do
    cmp -s "$work/walk-serial-1.txt" "$f" || { echo "differs from serial run 1: $(basename "$f")"; diff "$work/walk-serial-1.txt" "$f" | head -5; }
  done
fi
ratio=$(bench_ratio "${med[pooled]}" "${med[serial]}")

# ---- nbt ----
declare -A macs
for mode in serial pooled; do
  threads=1
  [ "$mode" = pooled ] && threads=16
  out=$(drive nbt "$threads" "${hosts[@]}")
  macs[$mode]=$(sed '1d' <<<"$out")
  found=0 invented=0
  while read -r addr mac_a mac_b mac_c mac_d mac_e mac_f; do
    got="$mac_a${mac_b:+ $mac_b $mac_c $mac_d $mac_e $mac_f}"
    if [ "$got" = "${expected[$addr]}" ]; then
      [ "$got" != nil ] && found=$((found + 1))
    elif [ "$got" != nil ]; then
      invented=$((invented + 1))
    fi
  done <<<"${macs[$mode]}"
  nbt_found[$threads]=$found
  nbt_false[$threads]=$invented
  printf '%-6s %-8s %-26s %8s\n' nbt "$mode" "mac=$found/12 false=$invented" "$(seconds "$(ms_of "$out")")"
done
nbt_mac=$(( nbt_found[1] < nbt_found[16] ? nbt_found[1] : nbt_found[16] ))
nbt_inv=$(( nbt_false[1] > nbt_false[16] ? nbt_false[1] : nbt_false[16] ))
nbt_same=yes
[ "${macs[serial]}" = "${macs[pooled]}" ] || nbt_same=no

# ---- stop ----
out=$(drive stop)
stop_ms=$(ms_of "$out")
printf '%-6s %-8s %-26s %8s\n' stop pooled "SetState(0) 1 s in" "$(seconds "$stop_ms")"

echo "walk: ratio=$ratio same=$same; nbt: mac=$nbt_mac/12 false=$nbt_inv same=$nbt_same; stop: ms=$stop_ms"
