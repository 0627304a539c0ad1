#!/usr/bin/env bash
# Creates the private Wine prefix once; concurrent callers wait for the first.
set -euo pipefail
: "${LUMIDEX_WINEPREFIX:?LUMIDEX_WINEPREFIX must name the prefix folder}"
export WINEPREFIX="$LUMIDEX_WINEPREFIX" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
[ -f "$WINEPREFIX/.lumidex-ready-2" ] && exit 0
mkdir -p "$WINEPREFIX"
exec 9>"$WINEPREFIX.lock"
flock 9
if [ ! -f "$WINEPREFIX/.lumidex-ready-2" ]; then
  wineboot -i >/dev/null 2>&1
  # Without a window manager (Xvfb) Wine waits ~2 s for each managed window to
  # hide; unmanaged windows hide at once.
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
  wineserver -w
  touch "$WINEPREFIX/.lumidex-ready-2"
fi
