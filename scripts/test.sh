#!/usr/bin/env bash
# Builds the 64-bit Windows targets and the native core, then runs every test:
# the portable core natively under the sanitizers, everything else under Wine; last the
# release package (which builds the 32-bit deliverables too) and its test.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
"$root/scripts/install-deps.sh"
jobs=${LUMIDEX_JOBS:-2}

cmake -S . -B build/x64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake >/dev/null
cmake -S . -B build/native -G Ninja >/dev/null
ninja -C build/x64 -j "$jobs"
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

failed=()
(cd build/native && ctest --output-on-failure -j "$jobs") || failed+=("native tests")
(cd build/x64 && ctest --output-on-failure -j "$jobs") || failed+=("Wine tests")
"$root/tests/release/package-test.sh" || failed+=("release package")
if [ ${#failed[@]} -eq 0 ]; then
  echo "All tests passed (native, Wine, release package)."
else
  echo "FAILED: ${failed[*]}"
  exit 1
fi
