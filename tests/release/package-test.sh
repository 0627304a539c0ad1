#!/usr/bin/env bash
# Builds the release zips (scripts/package.sh) and checks what a user gets: the files of
# each zip, CR LF text files, the size, binaries that import only DLLs every supported
# Windows has, and the unpacked 64-bit program run under Wine from a folder whose path
# has blanks and non-English letters: a scan from its tray menu command finds a port
# the test listens on, and arguments on its command line change nothing.
# Needs the test driver of the test build (build/x64, or LUMIDEX_DRIVER naming another
# LumDriver.exe), a Wine prefix (LUMIDEX_WINEPREFIX) and an X display, as scripts/test.sh
# provides.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cd "$root"
: "${LUMIDEX_WINEPREFIX:?LUMIDEX_WINEPREFIX must name the test prefix}"
: "${DISPLAY:?an X display is needed}"
"$root/scripts/install-deps.sh" zip unzip python3
driver=${LUMIDEX_DRIVER:-$root/build/x64/tests/shell/LumDriver.exe}
[ -f "$driver" ] || { echo "package test: $driver is not built" >&2; exit 1; }

failures=0
fail() {
  echo "package test: FAILED: $*" >&2
  failures=$((failures + 1))
}

"$root/scripts/package.sh"

version=$(sed -n 's/^ *VALUE "ProductVersion", "\([0-9.]*\)".*/\1/p' res/Version.rc.inc)
project_version=$(sed -n 's/^project(Lumidex VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
[ "$version" = "$project_version" ] ||
  fail "version resource $version, project version $project_version"

max_bytes=1572864  # 1.5 MB
# System DLLs of Windows 7 and later that the program and the library may import.
allowed_dlls="advapi32.dll comctl32.dll comdlg32.dll gdi32.dll iphlpapi.dll kernel32.dll
  mpr.dll msvcrt.dll ole32.dll shell32.dll user32.dll uxtheme.dll ws2_32.dll wsock32.dll"
# Functions missing from Windows 7: looked up at run time, never imported.
late_functions="GetDpiForWindow GetDpiForSystem GetSystemMetricsForDpi SystemParametersInfoForDpi
  AdjustWindowRectExForDpi EnableNonClientDpiScaling SetThreadDpiAwarenessContext
  SetProcessDpiAwarenessContext GetWindowDpiAwarenessContext AreDpiAwarenessContextsEqual
  GetAwarenessFromDpiAwarenessContext GetDpiForMonitor SetProcessDpiAwareness
  GetSystemTimePreciseAsFileTime WaitOnAddress WakeByAddressSingle WakeByAddressAll
  SetThreadDescription GetThreadDescription CreateFile2"

work="$root/build/pkgtest"
unpacked="$work/Prüfung Ordner ä"
listener_pid=""
lumidex_pid=""
cleanup() {
  [ -z "$lumidex_pid" ] || kill "$lumidex_pid" 2>/dev/null || true
  [ -z "$listener_pid" ] || kill "$listener_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
rm -rf "$work"
mkdir -p "$unpacked"

# <arch> <objdump>: the zip's files, its text files, its size, its binaries' imports.
check_zip() {
  local arch=$1 objdump=$2
  local name="Lumidex-$version-$arch"
  local zip="dist/$name.zip"
  [ -f "$zip" ] || { fail "$zip was not written"; return; }

  local bytes
  bytes=$(stat -c %s "$zip")
  echo "$zip: $bytes bytes ($(( (bytes + 1023) / 1024 )) KB, at most $max_bytes)"
  [ "$bytes" -le "$max_bytes" ] || fail "$zip is $bytes bytes, more than $max_bytes"

  local expected f
  expected=$( { printf '%s\n' "$name/" "$name/Lumidex.exe" "$name/LumUiLib.dll" "$name/Lumidex.ini" \
                 "$name/ReadMe.txt"
               for f in lang/*.ini; do echo "$name/$(basename "$f")"; done; } | LC_ALL=C sort)
  [ "$(unzip -Z1 "$zip" | LC_ALL=C sort)" = "$expected" ] ||
    fail "$zip holds $(unzip -Z1 "$zip" | tr '\n' ' '), not $(echo "$expected" | tr '\n' ' ')"

  unzip -q "$zip" -d "$unpacked"
  local dir="$unpacked/$name"
  for f in "$dir"/*.ini "$dir/ReadMe.txt"; do
    [ -s "$f" ] || { fail "$f is empty"; continue; }
    ! LC_ALL=C grep -qv $'\r$' "$f" || fail "$(basename "$f") in $zip has lines without CR LF"
  done

  local bin dlls dll funcs fn
  for bin in Lumidex.exe LumUiLib.dll; do
    [ -f "$dir/$bin" ] || continue
    dlls=$("$objdump" -p "$dir/$bin" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
    [ -n "$dlls" ] || fail "$arch $bin: no import table found"
    echo "$arch $bin imports: $(echo $dlls)"
    for dll in $dlls; do
      [[ " $(echo $allowed_dlls) " == *" $dll "* ]] || fail "$arch $bin imports $dll, not a system DLL of every supported Windows"
    done
    # The imported names: the lines after "DLL Name:" that hold an address, a hint and a name.
    funcs=$("$objdump" -p "$dir/$bin" |
            awk '/DLL Name:/ {t = 1; next} /^[[:space:]]*$/ {t = 0} t && NF == 3 && $2 ~ /^[0-9]+$/ {print $3}')
    [ -n "$funcs" ] || fail "$arch $bin: no imported function names found"
    for fn in $late_functions; do
      ! grep -qx "$fn" <<<"$funcs" || fail "$arch $bin imports $fn, which Windows 7 lacks"
    done
    ! "$objdump" -p "$dir/$bin" | grep -q "Delay Import" ||
      fail "$arch $bin has delay imports (not checked here)"
  done
}

check_zip x64 x86_64-w64-mingw32-objdump
check_zip x86 i686-w64-mingw32-objdump

# The 64-bit program from the unpacked folder (the 32-bit one cannot run under a 64-bit-only Wine).
app="$unpacked/Lumidex-$version-x64"
if [ -f "$app/Lumidex.exe" ]; then
  python3 -c '
import socket, sys
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(16)
print(s.getsockname()[1], flush=True)
while True:
    s.accept()[0].close()
' >"$work/port" &
  listener_pid=$!
  for _ in $(seq 1 200); do [ -s "$work/port" ] && break; sleep 0.1; done  # polls for the port
  port=$(cat "$work/port")
  [ -n "$port" ] || fail "the loopback listener did not start"

  mkdir -p "$app/logs"
  printf '%s\r\n' "[Startup]" "TrayIcon=1" "[Common]" 'LogFilesPath=logs\' "[HostIPPorts]" \
    "DefaultHostName=127.0.0.1" "PortNumStart=$((port - 2))" "PortNumEnd=$((port + 2))" \
    "LogEnabled=1" "LogFileName=HostIPPorts.log" >"$app/Lumidex.ini"
  run() { "$root/scripts/wine-run.sh" "$@"; }

  # <label> [arguments...]: starts the unpacked program and waits for its main window.
  start_lumidex() {
    local label=$1
    shift
    run "$app/Lumidex.exe" "$@" &
    lumidex_pid=$!
    run "$driver" wait 60000 || { fail "$label: no main window within 60 s"; return 1; }
  }
  # <label>: Exit from the menu; the program must end with code 0.
  exit_lumidex() {
    local label=$1 code=0
    run "$driver" exit 60000 || fail "$label: Exit did not end the program within 60 s"
    wait "$lumidex_pid" || code=$?
    lumidex_pid=""
    [ "$code" -eq 0 ] || fail "$label: Lumidex.exe ended with code $code"
  }

  if start_lumidex "scan"; then
    run "$driver" command 61 || fail "scan: the start scanning command was not posted"
    log="$app/logs/HostIPPorts.log"
    found="Found port 127.0.0.1: $port,"
    for _ in $(seq 1 600); do  # polls the log for up to 60 s, or until the scan has ended
      grep -qaF -e "$found" -e "Port scan stopped" "$log" 2>/dev/null && break
      sleep 0.1
    done
    grep -qaF "$found" "$log" 2>/dev/null ||
      fail "scan: \"$found\" not in the log: $(cat "$log" 2>/dev/null || echo "(no log)")"
    exit_lumidex "scan"
  fi

  # The program takes no arguments: with some it starts as the tray program all the same.
  if start_lumidex "arguments" /scan 127.0.0.1 /ini "C:\\other.ini"; then
    exit_lumidex "arguments"
  fi
  [ -z "$lumidex_pid" ] || { kill "$lumidex_pid" 2>/dev/null || true; wait "$lumidex_pid" 2>/dev/null || true; lumidex_pid=""; }

  kill "$listener_pid" 2>/dev/null || true
  wait "$listener_pid" 2>/dev/null || true
  listener_pid=""
else
  fail "no unpacked 64-bit program to run"
fi

if [ "$failures" -eq 0 ]; then
  echo "Package test passed: dist/Lumidex-$version-x64.zip and dist/Lumidex-$version-x86.zip"
else
  echo "Package test: $failures check(s) FAILED" >&2
  exit 1
fi
