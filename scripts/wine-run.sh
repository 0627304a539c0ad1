#!/usr/bin/env bash
# Runs a Windows program under Wine with the build tree's private prefix.
# Used by CTest as the cross-compiling emulator and by the scripts.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
: "${LUMIDEX_WINEPREFIX:?LUMIDEX_WINEPREFIX must name the prefix folder}"
export WINEPREFIX="$LUMIDEX_WINEPREFIX"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
export WINEARCH=win64
"$here/wine-prefix.sh"
exec wine "$@"
