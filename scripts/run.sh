#!/usr/bin/env bash
# Builds Lumidex and starts it under Wine from a demo folder (build/demo)
# that holds the program, the library, a Lumidex.ini with logging on and a language file.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
"$root/scripts/install-deps.sh"
cmake -S . -B build/x64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake >/dev/null
ninja -C build/x64 -j "${LUMIDEX_JOBS:-2}" Lumidex LumUiLib LumDriver

demo="$root/build/demo"
mkdir -p "$demo/logs"
cp build/x64/Lumidex.exe build/x64/LumUiLib.dll "$demo/"
[ -f "$demo/Lumidex.ini" ] || cp scripts/demo/Lumidex.ini "$demo/"
cp lang/*.ini "$demo/"

export LUMIDEX_WINEPREFIX="$root/build/x64/wineprefix"
source "$root/scripts/xvfb.sh"
trap lumidex_stop_xvfb EXIT
lumidex_start_xvfb
echo "Starting Lumidex from $demo (DISPLAY=$DISPLAY)"
"$root/scripts/wine-run.sh" "$demo/Lumidex.exe"
