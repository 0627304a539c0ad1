# Sourced by the scripts that run a Windows program under Wine against test hosts: a
# scanning network namespace and a hosts' one, joined by a veth pair, so that nothing
# the program sends leaves the two. The wineserver must start inside the scanning
# namespace: Wine's sockets and NetBIOS live there.
#
# The caller sets, before netns_init:
#   root    the repository
#   work    a scratch folder of its own (removed at exit)
#   prefix  the Wine prefix for the scanning namespace
#   limit   (for netns_run) the seconds any one program run may take
# then calls netns_init <tag> (a few letters and $$: the namespaces are <tag>-scan and
# <tag>-host, the veth ends <tag>a on the scanning side and <tag>b on the hosts').
# Processes it starts go into netns_pids: at exit they are ended by id, the wineserver
# of the prefix is ended, a display netns_display_start started is stopped, and only
# the two namespaces named by the tag are deleted.

netns_pids=()
netns_me=${0##*/}
netns_display=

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
  [ -n "$netns_display" ] && lumidex_stop_xvfb
  rm -rf "$work"
}

# Waits until <file> exists, at most <seconds>, while process <pid> lives.
# netns_wait_file <file> <pid> <seconds>
netns_wait_file() {
  local i
  for ((i = 0; i < $3 * 20; i++)); do
    [ -f "$1" ] && return 0
    kill -0 "$2" 2>/dev/null || break
    sleep 0.05
  done
  [ -f "$1" ]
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

# The scanning namespace alone, with loopback up: nothing can leave it.
netns_loopback() {
  ip netns add "$ns_scan"
  ip -n "$ns_scan" link set lo up
}

# The NetBIOS node-status responder for the hosts (tests/netlib/nbt_responder.py), up
# before this returns. netns_responder <seconds it lives> <address=answer>...
netns_responder() {
  local ready="$work/responder.ready"
  ip netns exec "$ns_host" python3 "$root/tests/netlib/nbt_responder.py" "$ready" "$@" &
  netns_pids+=($!)
  netns_wait_file "$ready" $! 10 || { echo "$netns_me: the responder did not come up" >&2; exit 1; }
}

# A display for the programs the namespace runs (the script's own Xvfb unless one is
# set), stopped at exit. Wine's desktop process, started by the prefix's first program,
# serves the later ones too, so every program of the prefix runs with it.
netns_display_start() {
  source "$root/scripts/xvfb.sh"
  lumidex_start_xvfb
  netns_display=$DISPLAY
}

# Runs a command in the scanning namespace with the prefix, and the display
# netns_display_start started or none.
# netns_wine [VARIABLE=value...] <command>...
netns_wine() {
  ip netns exec "$ns_scan" env LUMIDEX_WINEPREFIX="$prefix" DISPLAY="$netns_display" "$@"
}

# Runs a Windows program there under Wine, ended after $limit seconds.
# netns_run <program> [argument...]
netns_run() {
  netns_wine timeout "$limit" "$root/scripts/wine-run.sh" "$@"
}

# Creates the prefix inside the scanning namespace and keeps one wineserver up there,
# so that no timed run meets a server starting or just shutting down.
netns_wineserver() {
  ip netns exec "$ns_scan" env LUMIDEX_WINEPREFIX="$prefix" "$root/scripts/wine-prefix.sh"
  ip netns exec "$ns_scan" env WINEPREFIX="$prefix" wineserver -p
}

# A second link between the two namespaces, slow and lossy, made in user space by
# bench/netdelay.py (this kernel has no netem): TUN devices <tag><letter>s in the
# scanning namespace and <tag><letter>h in the hosts', with <scan address> and <host
# address> as their point-to-point ends. The delayer is ended at exit with the others;
# its options (delay and loss of each direction) follow the addresses.
# netns_delayed_link <letter> <scan address> <host address> [netdelay.py option...]
netns_delayed_link() {
  local s="$tag${1}s" h="$tag${1}h" ready="$work/netdelay-$1"
  python3 "$root/bench/netdelay.py" "$ready" "$ns_scan" "$s" "$ns_host" "$h" "${@:4}" &
  netns_pids+=($!)
  netns_wait_file "$ready" $! 10 || { echo "$netns_me: the delayed link $1 did not come up" >&2; exit 1; }
  ip -n "$ns_scan" addr add "$2" peer "$3" dev "$s"
  ip -n "$ns_host" addr add "$3" peer "$2" dev "$h"
  ip -n "$ns_scan" link set "$s" up
  ip -n "$ns_host" link set "$h" up
}

# What the delayer of link <letter> has counted so far, one name=value a line
# (back_read, back_dropped, ... : see bench/netdelay.py).
# netns_delayed_link_counts <letter>
netns_delayed_link_counts() {
  local ready="$work/netdelay-$1" pid
  pid=$(cat "$ready")
  rm -f "$ready.stats"
  kill -USR1 "$pid"
  netns_wait_file "$ready.stats" "$pid" 10 && cat "$ready.stats"
}
