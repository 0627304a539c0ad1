# Sourced: starts one Xvfb on a free display when none is set, and stops it on exit.
lumidex_start_xvfb() {
  if [ -n "${DISPLAY:-}" ] && [ "${LUMIDEX_FORCE_XVFB:-0}" != 1 ]; then return 0; fi
  local n=90
  while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  LUMIDEX_XVFB_PID=$!
  export DISPLAY=":$n"
  local i
  for i in $(seq 1 50); do [ -e "/tmp/.X11-unix/X$n" ] && return 0; sleep 0.1; done
  echo "Xvfb did not start" >&2
  return 1
}
lumidex_stop_xvfb() {
  if [ -n "${LUMIDEX_XVFB_PID:-}" ]; then
    kill "$LUMIDEX_XVFB_PID" 2>/dev/null || true
    wait "$LUMIDEX_XVFB_PID" 2>/dev/null || true
    LUMIDEX_XVFB_PID=""
  fi
}
