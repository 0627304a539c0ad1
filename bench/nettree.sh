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

[ "$(id -u)" -eq 0 ] || { echo "nettree.sh: network namespaces need root" >&2; exit 1; }
extra=(iproute2)
command -v python3 >/dev/null || extra+=(python3)
"$root/scripts/install-deps.sh" "${extra[@]}"
mkdir -p "$build"
build=$(cd "$build" && pwd)
work=$(mktemp -d /tmp/lumidex-nettree.XXXXXX)
tag="lmxn$$"
ns_scan="$tag-scan"
ns_host="$tag-host"
prefix="$work/wineprefix"
pids=()

cleanup() {
  set +e
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
  if [ -d "$prefix" ]; then
    ip netns exec "$ns_scan" env WINEPREFIX="$prefix" wineserver -k 2>/dev/null
  fi
  ip netns del "$ns_scan" 2>/dev/null
  ip netns del "$ns_host" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP
build_step() {  # shows the step's output only when it fails
  "$@" >"$work/build.log" 2>&1 || { cat "$work/build.log" >&2; echo "nettree.sh: build step failed: $*" >&2; exit 1; }
}
if [ ! -f "$build/CMakeCache.txt" ]; then
  build_step cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake"
fi
build_step ninja -C "$build" -j2 NetTreeDriver
driver="$build/bench/NetTreeDriver.exe"

# ---- Namespaces: the scanner's, and the hosts' behind a veth pair ----
ip netns add "$ns_scan"
ip netns add "$ns_host"
ip link add "${tag}a" type veth peer name "${tag}b"
ip link set "${tag}a" netns "$ns_scan"
ip link set "${tag}b" netns "$ns_host"
ip -n "$ns_scan" addr add 10.213.10.1/24 dev "${tag}a"
for ns in "$ns_scan" "$ns_host"; do ip -n "$ns" link set lo up; done
ip -n "$ns_scan" link set "${tag}a" up
ip -n "$ns_host" link set "${tag}b" up

# 16 hosts: 12 answer after 200 ms (MACs 02:00:5e:20:00:<host>), then one zero unit
# id, one without names, two silent.
hosts=()
specs=()
declare -A expected
for n in $(seq 2 17); do
  addr="10.213.10.$n"
  hosts+=("$addr")
  ip -n "$ns_host" addr add "$addr/24" dev "${tag}b"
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
ip netns exec "$ns_host" python3 "$root/tests/netlib/nbt_responder.py" "$work/responder.ready" "$limit" "${specs[@]}" &
pids+=($!)
for _ in $(seq 200); do [ -f "$work/responder.ready" ] && break; sleep 0.05; done
[ -f "$work/responder.ready" ] || { echo "nettree.sh: the responder did not come up" >&2; exit 1; }

wine_in_ns() {
  ip netns exec "$ns_scan" env LUMIDEX_WINEPREFIX="$prefix" DISPLAY= timeout "$limit" \
    "$root/scripts/wine-run.sh" "$@"
}
# The prefix is created inside the namespace, untimed; one wineserver stays up there.
ip netns exec "$ns_scan" env LUMIDEX_WINEPREFIX="$prefix" "$root/scripts/wine-prefix.sh"
ip netns exec "$ns_scan" env WINEPREFIX="$prefix" wineserver -p

# One driver run; its stdout, or the reason it gave none.
drive() {
  local out rc=0
  out=$(wine_in_ns "$driver" "$@" 2>"$work/driver.err" | tr -d '\r') || rc=$?
  if [ "$rc" -ne 0 ] || [[ $out != ms=* ]]; then
    local why="exit code $rc"
    [ "$rc" -eq 124 ] && why="$why: killed after ${limit} s"
    echo "nettree.sh: driver $1 gave no result ($why)" >&2
    echo "  stdout: ${out:-(nothing)}" >&2
    if [ -s "$work/driver.err" ]; then sed 's/^/  stderr: /' "$work/driver.err" >&2; else echo "  stderr: (nothing)" >&2; fi
    exit 1
  fi
  printf '%s\n' "$out"
}
ms_of() { sed -n 's/^ms=\([0-9]*\).*/\1/p' <<<"$1"; }
median() { sort -g | sed -n "$(( (runs + 1) / 2 ))p"; }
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
  med[$mode]=$(printf '%s\n' "${times[@]}" | median)
  printf '%-6s %-8s %-26s %8s\n' walk "$mode" "${times[*]}" "${med[$mode]}"
done
if [ "$same" = no ]; then
  for f in "$work"/walk-*.txt; do
    cmp -s "$work/walk-serial-1.txt" "$f" || { echo "differs from serial run 1: $(basename "$f")"; diff "$work/walk-serial-1.txt" "$f" | head -5; }
  done
fi
ratio=$(awk -v a="${med[pooled]}" -v b="${med[serial]}" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')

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
