#!/usr/bin/env bash
# Builds the optimised, stripped 64-bit and 32-bit deliverables and writes the portable
# release zips dist/Lumidex-<version>-x64.zip and dist/Lumidex-<version>-x86.zip, each
# holding one folder with the program, the window library, the language files, an
# example Lumidex.ini and ReadMe.txt. LUMIDEX_JOBS sets the build's parallel jobs (2).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
"$root/scripts/install-deps.sh" zip
jobs=${LUMIDEX_JOBS:-2}

# The version the binaries carry, from their version resource.
version=$(sed -n 's/^ *VALUE "ProductVersion", "\([0-9.]*\)".*/\1/p' res/Version.rc.inc)
[[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+$ ]] || { echo "no version in res/Version.rc.inc" >&2; exit 1; }

# Text files as Notepad on every Windows shows them: CR LF line ends.
crlf() { sed 's/\r$//; s/$/\r/' "$1" >"$2"; }

build_width() {  # <folder> <toolchain> <arch name>
  local dir=$1 toolchain=$2 arch=$3
  # Small code: size-optimised, unused sections dropped, symbols stripped at link; no link
  # time in the headers, so that the same sources give the same binaries.
  cmake -S . -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DLUMIDEX_TESTS=OFF --no-warn-unused-cli \
    -DCMAKE_BUILD_TYPE=MinSizeRel \
    -DCMAKE_C_FLAGS="-ffunction-sections -fdata-sections" \
    -DCMAKE_CXX_FLAGS="-ffunction-sections -fdata-sections" \
    -DCMAKE_EXE_LINKER_FLAGS="-s -Wl,--gc-sections -Wl,--no-insert-timestamp" \
    -DCMAKE_SHARED_LINKER_FLAGS="-s -Wl,--gc-sections -Wl,--no-insert-timestamp" >/dev/null
  ninja -C "$dir" -j "$jobs" Lumidex LumUiLib

  local name="Lumidex-$version-$arch"
  local stage="$root/build/package/$arch"
  rm -rf "$stage"
  mkdir -p "$stage/$name"
  cp "$dir/Lumidex.exe" "$dir/LumUiLib.dll" "$stage/$name/"
  local f
  for f in lang/*.ini; do crlf "$f" "$stage/$name/$(basename "$f")"; done
  crlf scripts/release/Lumidex.ini "$stage/$name/Lumidex.ini"
  crlf scripts/release/ReadMe.txt "$stage/$name/ReadMe.txt"
  # One date for every entry, a fixed order, no extra attributes: the same sources give
  # the same zip.
  find "$stage/$name" -exec touch -h -d "@${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || echo 0)}" {} +
  mkdir -p dist
  rm -f "dist/$name.zip"
  (cd "$stage" && { echo "$name/"; find "$name" -mindepth 1 | LC_ALL=C sort; } |
     zip -X -9 -q "$root/dist/$name.zip" -@)
}

build_width build/release-x64 cmake/mingw-x86_64.cmake x64
build_width build/release-x86 cmake/mingw-i686.cmake x86

for arch in x64 x86; do
  zip="dist/Lumidex-$version-$arch.zip"
  bytes=$(stat -c %s "$zip")
  echo "$zip: $bytes bytes ($(( (bytes + 1023) / 1024 )) KB)"
done
