#!/usr/bin/env bash
# Builds both Windows targets and the native core, then runs every test:
# the portable core natively under the sanitizers, everything else under Wine.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
"$root/scripts/install-deps.sh"
jobs=${LUMIDEX_JOBS:-2}

cmake -S . -B build/x64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake >/dev/null
cmake -S . -B build/i686 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DLUMIDEX_TESTS=OFF >/dev/null
cmake -S . -B build/native -G Ninja >/dev/null
ninja -C build/x64 -j "$jobs"
ninja -C build/i686 -j "$jobs"
ninja -C build/native -j "$jobs"

export LUMIDEX_WINEPREFIX="$root/build/x64/wineprefix"
source "$root/scripts/xvfb.sh"
cleanup() {
  WINEPREFIX="$LUMIDEX_WINEPREFIX" wineserver -k 2>/dev/null || true
  lumidex_stop_xvfb
}
trap cleanup EXIT
LUMIDEX_FORCE_XVFB=1 lumidex_start_xvfb
"$root/scripts/wine-prefix.sh"

status=0
(cd build/native && ctest --output-on-failure -j "$jobs") || status=1
(cd build/x64 && ctest --output-on-failure -j "$jobs") || status=1
exit $status
