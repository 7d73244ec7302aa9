#!/usr/bin/env bash
# Runs the Windows build's tests under wine (ctest; arguments go to ctest): a throw-away wine
# prefix and an X server made here and removed at the end, so nothing touches ~/.wine or a
# display. tools/build-windows.sh builds what it runs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-win}
[ -f "$build/CTestTestfile.cmake" ] || { echo "no Windows build in $build" >&2; exit 1; }

WINEPREFIX=$(mktemp -d /tmp/badge-wine.XXXXXX)
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
xvfb_pid=""
cleanup() {
  wineserver -k 2>/dev/null || true
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT

# The first display number nobody holds.
display=90
while [ -e /tmp/.X11-unix/X$display ] || [ -e /tmp/.X$display-lock ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=":$display"
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done

start=$(date +%s)
wineboot -i >/dev/null 2>&1
wineserver -w
echo "wine prefix $WINEPREFIX ready in $(( $(date +%s) - start )) s"
cd "$build"
ctest --output-on-failure --timeout 300 "$@"
