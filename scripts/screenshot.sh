#!/usr/bin/env bash
# Opens the IP ports scanner window of the built library with a few scanned hosts (some
# named in Cyrillic, Greek and CJK letters) under X (Xvfb when no display is set) and
# saves a picture of it for a person to look at: BUILD_DIR/screenshots/HostIPPorts.png;
# then the Options window's General and IP ports pages: Options-General.png and
# Options-IPPorts.png beside it, the network tree window: NetTree.png, and the TCP/UDP
# connections window: HostSNMPConn.png, and the connected users window: HostSsnFiles.png.
# The scanner and Options pictures are taken again at 144 DPI (a copy of the prefix with
# LogPixels 144, made here): BUILD_DIR/screenshots/144/.
#   scripts/screenshot.sh [BUILD_DIR]      (default build/x64; configured and built if needed)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
build=${1:-build/x64}
"$root/scripts/install-deps.sh" imagemagick fonts-wqy-microhei

[ -f "$build/build.ninja" ] ||
  cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake >/dev/null
ninja -C "$build" -j "${LUMIDEX_JOBS:-2}" HostIPPortsShot OptionsShot NetTreeShot HostSNMPConnShot HostSsnFilesShot >/dev/null

# A prefix of its own, set up as a desktop would look: without a window manager Wine
# draws the window frame itself only when told to, and it needs its own fonts
# (Tahoma, Marlett) in the prefix.
export LUMIDEX_WINEPREFIX="$root/$build/wineprefix-screenshot"
export WINEPREFIX="$LUMIDEX_WINEPREFIX" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
source "$root/scripts/xvfb.sh"
work=$(mktemp -d)
base_prefix="$WINEPREFIX"
cleanup() {
  WINEPREFIX="$base_prefix" wineserver -k 2>/dev/null || true
  [ ! -d "$base_prefix-144" ] || WINEPREFIX="$base_prefix-144" wineserver -k 2>/dev/null || true
  lumidex_stop_xvfb
  rm -rf "$work"
}
trap cleanup EXIT
lumidex_start_xvfb
"$root/scripts/wine-prefix.sh"
if [ ! -f "$WINEPREFIX/.lumidex-screenshot-2" ]; then
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null 2>&1
  if [ -d /usr/share/wine/fonts ]; then
    mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
    cp -n /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
  fi
  # Without Tahoma, the dialog font's stand-in covers every script when a pan-script
  # font is installed (fonts-wqy-microhei): Wine links no other font for missing letters.
  if fc-list 'WenQuanYi Micro Hei' family 2>/dev/null | grep -q .; then
    wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v Tahoma /d 'WenQuanYi Micro Hei' /f >/dev/null 2>&1
  fi
  wineserver -w
  touch "$WINEPREFIX/.lumidex-screenshot-2"
fi

winpath() { local p="Z:$1"; echo "${p//\//\\}"; }
rect="$work/rect"
done_flag="$work/done"
shots="$build/screenshots"
dpi=96
mkdir -p "$shots"

# One window's picture: the shot program writes the window's rectangle, waits for the
# picture to be taken, and closes when told.
# It also writes the DPI it runs at: a picture at another DPI than the prefix should give
# is refused. Pictures go to $shots.
# shoot <picture name> <what opens> <shot program> [arguments before its time limit...]
shoot() {
  local name=$1 what=$2 program=$3
  shift 3
  rm -f "$rect" "$done_flag"
  "$root/scripts/wine-run.sh" "$build/tests/uilib/$program.exe" "$(winpath "$rect")" \
    "$(winpath "$done_flag")" "$@" 60000 >"$work/$name.log" 2>&1 &
  local driver=$!
  for _ in $(seq 1 300); do
    [ -s "$rect" ] && break
    kill -0 "$driver" 2>/dev/null || break
    sleep 0.2
  done
  if [ ! -s "$rect" ]; then
    echo "$what did not open" >&2
    cat "$work/$name.log" >&2
    exit 1
  fi
  local x y w h shown out="$shots/$name.png"
  read -r x y w h shown < <(tr -d '\r' <"$rect")
  if [ "${shown:-96}" != "$dpi" ]; then
    echo "$what is shown at ${shown:-?} DPI, not $dpi" >&2
    touch "$done_flag"
    wait "$driver" || true
    exit 1
  fi
  import -silent -display "$DISPLAY" -window root -crop "${w}x${h}+${x}+${y}" +repage "$out"
  touch "$done_flag"
  wait "$driver" || true
  echo "$out (${w}x${h} at $dpi DPI)"
}

shoot HostIPPorts "the window" HostIPPortsShot
# The Options window, one page at a time (0 General, 4 IP ports scanner).
shoot Options-General "the Options window" OptionsShot 0
shoot Options-IPPorts "the Options window" OptionsShot 4
# The network tree window with a few networks, a workgroup, hosts with details and shares.
shoot NetTree "the network tree window" NetTreeShot
# The connections window with listeners, connections in several states, UDP listeners and
# IPv6 rows with their processes, sorted by local port, rows new (green), changed
# (yellow) and gone (red) since the poll before.
shoot HostSNMPConn "the connections window" HostSNMPConnShot
# The connected users window with a few users, their sessions and open files.
shoot HostSsnFiles "the connected users window" HostSsnFilesShot

# The same scanner and Options windows at 144 DPI: a copy of the prefix whose display
# says LogPixels 144 (Wine 8 takes the user's desktop value, else the current hardware
# profile's; its own font settings keep a copy), made again whenever the prefix above
# was set up anew.
wineserver -w
export WINEPREFIX="$base_prefix-144" LUMIDEX_WINEPREFIX="$base_prefix-144"
if [ ! -f "$WINEPREFIX/.lumidex-dpi-144" ] ||
  [ "$base_prefix/.lumidex-screenshot-2" -nt "$WINEPREFIX/.lumidex-dpi-144" ]; then
  rm -rf "$WINEPREFIX"
  cp -a "$base_prefix" "$WINEPREFIX"
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f >/dev/null 2>&1
  wine reg add 'HKCC\Software\Fonts' /v LogPixels /t REG_DWORD /d 144 /f >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine\Fonts' /v LogPixels /t REG_DWORD /d 144 /f >/dev/null 2>&1
  wineserver -w
  touch "$WINEPREFIX/.lumidex-dpi-144"
fi
shots="$build/screenshots/144"
dpi=144
mkdir -p "$shots"
shoot HostIPPorts "the window at 144 DPI" HostIPPortsShot
shoot Options-General "the Options window at 144 DPI" OptionsShot 0
shoot Options-IPPorts "the Options window at 144 DPI" OptionsShot 4
