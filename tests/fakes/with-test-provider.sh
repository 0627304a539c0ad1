#!/usr/bin/env bash
# Runs a Windows program under Wine in a prefix where the system's network router
# serves the test network provider (FakeNetProvider.h) as its only provider.
# Usage: with-test-provider.sh <provider dll> <prefix folder> <program> [arguments...]
# The prefix is the provider's own: every other prefix keeps a router with no
# provider. It is made once; concurrent callers wait for the first.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
dll=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
export LUMIDEX_WINEPREFIX=$2
shift 2
key=LumidexTestNP
name="Lumidex Test Network"

"$root/scripts/wine-prefix.sh"
marker="$LUMIDEX_WINEPREFIX/.lumidex-provider"
if [ "$(cat "$marker" 2>/dev/null)" != "$dll" ]; then
  exec 8>"$LUMIDEX_WINEPREFIX.provider-lock"
  flock 8
  if [ "$(cat "$marker" 2>/dev/null)" != "$dll" ]; then
    winpath="Z:$(tr / '\\' <<<"$dll")"
    services='HKLM\System\CurrentControlSet\Services'
    reg() { "$root/scripts/wine-run.sh" reg add "$@" /f >/dev/null 2>&1; }
    reg 'HKLM\System\CurrentControlSet\Control\NetworkProvider\Order' /v ProviderOrder /d "$key"
    reg "$services\\$key\\NetworkProvider" /v ProviderPath /d "$winpath"
    reg "$services\\$key\\NetworkProvider" /v Name /d "$name"
    WINEPREFIX="$LUMIDEX_WINEPREFIX" wineserver -w
    echo "$dll" >"$marker"
  fi
  exec 8>&-
fi
exec "$root/scripts/wine-run.sh" "$@"
