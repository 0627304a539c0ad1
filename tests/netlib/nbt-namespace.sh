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

prefix="$(dirname "$exe")/nbt-wineprefix"
work=$(mktemp -d /tmp/lumidex-nbt.XXXXXX)
source "$root/scripts/netns.sh"
netns_init "lmxt$$"
# Four that answer (distinct MACs, locally administered), a zero unit id, a reply
# without names, and a host that never answers.
hosts="10.213.9.2=02:00:5e:10:00:02 10.213.9.3=02:00:5e:10:00:03 10.213.9.4=02:00:5e:10:00:04"
hosts="$hosts 10.213.9.5=02:00:5e:10:00:05 10.213.9.6=zero 10.213.9.7=nonames 10.213.9.8=silent"
addrs=()
for entry in $hosts; do addrs+=("${entry%%=*}"); done

netns_pair 10.213.9.1 "${addrs[@]}"
# shellcheck disable=SC2086
netns_responder 900 $hosts
netns_wine LUMIDEX_NBT_HOSTS="$hosts" "$root/scripts/wine-run.sh" "$exe" "$@"
