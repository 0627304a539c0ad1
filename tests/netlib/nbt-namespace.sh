#!/usr/bin/env bash
# Runs a test program under Wine in a network namespace of its own, with a NetBIOS
# node-status responder in a second namespace behind a veth pair. Nothing leaves the
# two namespaces. Needs root (exit 77, taken as skipped, otherwise).
# Usage: nbt-namespace.sh <test program.exe> [program arguments...]
# The program finds the responder's script in LUMIDEX_NBT_HOSTS. Its Wine prefix is
# one of its own beside the program: the wineserver must live in the namespace.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
exe=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
shift

if [ "$(id -u)" -ne 0 ] || ! command -v ip >/dev/null || ! command -v python3 >/dev/null; then
  echo "skipped: network namespaces need root, ip and python3" >&2
  exit 77
fi

tag="lmxt$$"
ns_scan="$tag-q"
ns_host="$tag-h"
prefix="$(dirname "$exe")/nbt-wineprefix"
work=$(mktemp -d /tmp/lumidex-nbt.XXXXXX)
responder=""
# Four that answer (distinct MACs, locally administered), a zero unit id, a reply
# without names, and a host that never answers.
hosts="10.213.9.2=02:00:5e:10:00:02 10.213.9.3=02:00:5e:10:00:03 10.213.9.4=02:00:5e:10:00:04"
hosts="$hosts 10.213.9.5=02:00:5e:10:00:05 10.213.9.6=zero 10.213.9.7=nonames 10.213.9.8=silent"

cleanup() {
  set +e
  if [ -n "$responder" ]; then kill "$responder" 2>/dev/null; wait "$responder" 2>/dev/null; fi
  if ip netns pids "$ns_scan" >/dev/null 2>&1; then
    ip netns exec "$ns_scan" env WINEPREFIX="$prefix" wineserver -k 2>/dev/null
    ip netns del "$ns_scan"
  fi
  ip netns pids "$ns_host" >/dev/null 2>&1 && ip netns del "$ns_host"
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP

ip netns add "$ns_scan"
ip netns add "$ns_host"
ip link add "${tag}a" type veth peer name "${tag}b"
ip link set "${tag}a" netns "$ns_scan"
ip link set "${tag}b" netns "$ns_host"
ip -n "$ns_scan" addr add 10.213.9.1/24 dev "${tag}a"
for spec in $hosts; do
  ip -n "$ns_host" addr add "${spec%%=*}/24" dev "${tag}b"
done
for ns in "$ns_scan" "$ns_host"; do ip -n "$ns" link set lo up; done
ip -n "$ns_scan" link set "${tag}a" up
ip -n "$ns_host" link set "${tag}b" up

# shellcheck disable=SC2086
ip netns exec "$ns_host" python3 "$here/nbt_responder.py" "$work/ready" 900 $hosts &
responder=$!
for _ in $(seq 200); do
  [ -f "$work/ready" ] && break
  kill -0 "$responder" 2>/dev/null || { echo "the responder did not start" >&2; exit 1; }
  sleep 0.05
done
[ -f "$work/ready" ] || { echo "the responder did not come up" >&2; exit 1; }

ip netns exec "$ns_scan" env LUMIDEX_WINEPREFIX="$prefix" LUMIDEX_NBT_HOSTS="$hosts" DISPLAY= \
  "$root/scripts/wine-run.sh" "$exe" "$@"
