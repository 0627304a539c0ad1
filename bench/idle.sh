#!/usr/bin/env bash
# Idle cost: starts Lumidex under Wine at rest (tray icon, no module running, no window
# open), lets it sit for 20 s and prints the CPU seconds it used over that span as its
# last line. Goal: below 0.05 s. Uses its own Wine prefix, so nothing else is measured.
#   bench/idle.sh [build folder, default build/x64] [seconds, default 20]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build/x64}
span=${2:-20}
# From a fresh clone too: the packages, then the build folder, then the three binaries.
"$root/scripts/install-deps.sh"
source "$root/bench/lib.sh"
bench_start
bench_build Lumidex LumUiLib LumDriver
lumidex_pid=""
bench_before_exit() {
  if [ -n "$lumidex_pid" ] && kill -0 "$lumidex_pid" 2>/dev/null; then
    "$root/scripts/wine-run.sh" "$build/tests/shell/LumDriver.exe" exit 10000 >/dev/null 2>&1 || true
  fi
}
bench_wine_start

cp "$build/Lumidex.exe" "$build/LumUiLib.dll" "$work/"
printf '[Startup]\r\nTrayIcon=1\r\n[Common]\r\nLogFilesPath=\r\n' >"$work/Lumidex.ini"
"$root/scripts/wine-run.sh" "$work/Lumidex.exe" >/dev/null 2>&1 &

# The Windows process is a Linux process whose command line names the program file.
ticks=$(getconf CLK_TCK)
for _ in $(seq 1 200); do
  for p in /proc/[0-9]*; do
    if tr '\0' ' ' <"$p/cmdline" 2>/dev/null | grep -q "lumidex-idle\.[A-Za-z0-9]*[/\\\\]Lumidex\.exe"; then
      lumidex_pid=${p#/proc/}
      break 2
    fi
  done
  sleep 0.1
done
[ -n "$lumidex_pid" ] || { echo "Lumidex did not start" >&2; exit 1; }
"$root/scripts/wine-run.sh" "$build/tests/shell/LumDriver.exe" wait 30000 >/dev/null 2>&1 ||
  { echo "Lumidex_Main did not appear" >&2; exit 1; }
sleep 2  # let start-up settle

cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
# This prefix's wineserver: the one started with our WINEPREFIX.
server_pid=""
for p in $(pgrep -x wineserver -U "$(id -u)" || true); do
  if tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -qx "WINEPREFIX=$LUMIDEX_WINEPREFIX"; then server_pid=$p; fi
done
before=$(cpu_ticks "$lumidex_pid")
server_before=$([ -n "$server_pid" ] && cpu_ticks "$server_pid" || echo 0)
sleep "$span"
after=$(cpu_ticks "$lumidex_pid")
server_after=$([ -n "$server_pid" ] && cpu_ticks "$server_pid" || echo 0)

"$root/scripts/wine-run.sh" "$build/tests/shell/LumDriver.exe" exit 10000 >/dev/null 2>&1 || true
echo "Lumidex.exe is process $lumidex_pid; it used $(awk -v t="$before" -v h="$ticks" 'BEGIN { printf "%.2f", t / h }') s to start"
echo "wineserver of the prefix, for reference: $(awk -v t=$((server_after - server_before)) -v h="$ticks" 'BEGIN { printf "%.2f", t / h }') s"
echo "Lumidex.exe CPU seconds over ${span} s at rest:"
awk -v t=$((after - before)) -v h="$ticks" 'BEGIN { printf "%.3f\n", t / h }'
