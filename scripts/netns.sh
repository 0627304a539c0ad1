# Sourced by the scripts that run a Windows program under Wine against test hosts: a
# scanning network namespace and a hosts' one, joined by a veth pair, so that nothing
# the program sends leaves the two. The wineserver must start inside the scanning
# namespace: Wine's sockets and NetBIOS live there.
#
# The caller sets, before netns_init:
#   root    the repository
#   work    a scratch folder of its own (removed at exit)
#   prefix  the Wine prefix for the scanning namespace
# then calls netns_init <tag> (a few letters and $$: the namespaces are <tag>-scan and
# <tag>-host, the veth ends <tag>a on the scanning side and <tag>b on the hosts').
# Processes it starts go into netns_pids: at exit they are ended by id, the wineserver
# of the prefix is ended, and only the two namespaces named by the tag are deleted.

netns_pids=()
netns_me=${0##*/}

netns_init() {
  tag=$1
  ns_scan="$tag-scan"
  ns_host="$tag-host"
  trap netns_cleanup EXIT
  trap 'exit 143' TERM INT HUP
}

netns_cleanup() {
  set +e
  local p
  for p in "${netns_pids[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
  if ip netns pids "$ns_scan" >/dev/null 2>&1; then
    [ -d "$prefix" ] && ip netns exec "$ns_scan" env WINEPREFIX="$prefix" wineserver -k 2>/dev/null
    ip netns del "$ns_scan"
  fi
  ip netns pids "$ns_host" >/dev/null 2>&1 && ip netns del "$ns_host"
  rm -rf "$work"
}

# Configures the build folder as scripts/test.sh does when it is not configured yet,
# then builds the targets; a step's output is shown only when it fails.
# netns_build <build folder> <target>...
netns_build() {
  local build=$1
  shift
  if [ ! -f "$build/CMakeCache.txt" ]; then
    netns_build_step cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake"
  fi
  netns_build_step ninja -C "$build" -j2 "$@"
}
netns_build_step() {
  "$@" >"$work/build.log" 2>&1 || {
    cat "$work/build.log" >&2
    echo "$netns_me: build step failed: $*" >&2
    exit 1
  }
}

# Both namespaces with loopback up, the scanning side at <scan address>/24 and the
# hosts' side answering for every <host address>/24.
# netns_pair <scan address> <host address>...
netns_pair() {
  local ns addr
  ip netns add "$ns_scan"
  ip netns add "$ns_host"
  ip link add "${tag}a" type veth peer name "${tag}b"
  ip link set "${tag}a" netns "$ns_scan"
  ip link set "${tag}b" netns "$ns_host"
  ip -n "$ns_scan" addr add "$1/24" dev "${tag}a"
  shift
  for addr in "$@"; do ip -n "$ns_host" addr add "$addr/24" dev "${tag}b"; done
  for ns in "$ns_scan" "$ns_host"; do ip -n "$ns" link set lo up; done
  ip -n "$ns_scan" link set "${tag}a" up
  ip -n "$ns_host" link set "${tag}b" up
}

# The NetBIOS node-status responder for the hosts (tests/netlib/nbt_responder.py), up
# before this returns. netns_responder <seconds it lives> <address=answer>...
netns_responder() {
  local ready="$work/responder.ready" pid
  ip netns exec "$ns_host" python3 "$root/tests/netlib/nbt_responder.py" "$ready" "$@" &
  pid=$!
  netns_pids+=("$pid")
  for _ in $(seq 200); do
    [ -f "$ready" ] && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  echo "$netns_me: the responder did not come up" >&2
  exit 1
}

# Runs a command in the scanning namespace with the prefix and no display.
# netns_wine [VARIABLE=value...] <command>...
netns_wine() {
  ip netns exec "$ns_scan" env LUMIDEX_WINEPREFIX="$prefix" DISPLAY= "$@"
}

# Creates the prefix inside the scanning namespace and keeps one wineserver up there,
# so that no timed run meets a server starting or just shutting down.
netns_wineserver() {
  ip netns exec "$ns_scan" env LUMIDEX_WINEPREFIX="$prefix" "$root/scripts/wine-prefix.sh"
  ip netns exec "$ns_scan" env WINEPREFIX="$prefix" wineserver -p
}

# Says why a timed run gave no result, and ends the script.
# netns_no_result <what> <exit code> <stdout> <stderr file> <time limit in seconds>
netns_no_result() {
  local why="exit code $2"
  [ "$2" -eq 124 ] && why="$why: killed after $5 s"
  echo "$netns_me: $1 gave no result ($why)" >&2
  echo "  stdout: ${3:-(nothing)}" >&2
  if [ -s "$4" ]; then sed 's/^/  stderr: /' "$4" >&2; else echo "  stderr: (nothing)" >&2; fi
  exit 1
}
