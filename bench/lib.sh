# Sourced by the bench scripts: building what they run, their Wine set-up, saying why a
# run gave no result, and the figures' arithmetic.
#
# The caller sets root (the repository) and build (its build folder), then calls
# bench_start or bench_netns_start.

bench_me=${0##*/}
bench_name=${bench_me%.sh}

# The build folder made absolute, and a scratch folder in work, removed at exit with
# whatever bench_wine_start started. A script that has more to end first defines
# bench_before_exit.
bench_start() {
  mkdir -p "$build"
  build=$(cd "$build" && pwd)
  work=$(mktemp -d "/tmp/lumidex-$bench_name.XXXXXX")
  trap bench_exit EXIT
}
bench_exit() {
  set +e
  declare -F bench_before_exit >/dev/null && bench_before_exit
  if [ "$bench_wine" = 1 ]; then
    WINEPREFIX="$LUMIDEX_WINEPREFIX" wineserver -k 2>/dev/null
    lumidex_stop_xvfb
  fi
  rm -rf "$work"
}

# For the benches that run on this machine: a display (the script's own Xvfb unless
# one is set) and the build folder's bench prefix, ready before it returns.
bench_wine=0
bench_wine_start() {
  export LUMIDEX_WINEPREFIX="$build/bench-wineprefix"
  source "$root/scripts/xvfb.sh"
  bench_wine=1
  lumidex_start_xvfb
  "$root/scripts/wine-prefix.sh"
}

# For the benches that run in network namespaces: root, the packages they need beside
# the build's, bench_start, and scripts/netns.sh set up with a prefix in the scratch
# folder (its clean-up takes over the exit). bench_netns_start <tag> [package...]
bench_netns_start() {
  [ "$(id -u)" -eq 0 ] || { echo "$bench_me: network namespaces need root" >&2; exit 1; }
  local extra=(iproute2 "${@:2}")
  command -v python3 >/dev/null || extra+=(python3)
  "$root/scripts/install-deps.sh" "${extra[@]}"
  bench_start
  prefix="$work/wineprefix"
  source "$root/scripts/netns.sh"
  netns_init "$1"  # sets tag and the namespaces' names for the script
}

# Configures the build folder as scripts/test.sh does when it is not configured yet,
# then builds the targets; a step's output is shown only when it fails.
# bench_build <target>...
bench_build() {
  if [ ! -f "$build/build.ninja" ]; then
    bench_build_step cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake"
  fi
  bench_build_step ninja -C "$build" -j "${LUMIDEX_JOBS:-2}" "$@"
}
bench_build_step() {
  "$@" >"$work/build.log" 2>&1 || {
    cat "$work/build.log" >&2
    echo "$bench_me: build step failed: $*" >&2
    exit 1
  }
}

# True when the build folder knows the target (a driver that comes with its window).
bench_has_target() {
  local targets
  targets=$(ninja -C "$build" -t targets all 2>/dev/null || true)  # whole: grep -q would cut the pipe
  grep -q "^$1:" <<<"$targets"
}

# Says why a timed run gave no result, and ends the script.
# bench_no_result <what> <exit code> <stdout> <stderr file> <time limit in seconds>
bench_no_result() {
  local why="exit code $2"
  [ "$2" -eq 124 ] && why="$why: killed after $5 s"
  echo "$bench_me: $1 gave no result ($why)" >&2
  echo "  stdout: ${3:-(nothing)}" >&2
  if [ -s "$4" ]; then sed 's/^/  stderr: /' "$4" >&2; else echo "  stderr: (nothing)" >&2; fi
  exit 1
}

# a / b with <decimals> places (2 unless given), 0 when b is 0.
bench_ratio() {
  awk -v a="$1" -v b="$2" -v d="${3:-2}" 'BEGIN { printf ("%." d "f"), (b > 0 ? a / b : 0) }'
}

# The median of the numbers on stdin, one a line (the upper one of an even count's two).
bench_median() {
  sort -g | awk '{ v[NR] = $0 } END { if (NR) print v[int(NR / 2) + 1] }'
}

# The value of name=value in line (its last occurrence).
bench_field() {
  sed -n "s/.*$1=\\([^ ]*\\).*/\\1/p" <<<"$2" | tail -1
}
