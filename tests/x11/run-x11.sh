#!/usr/bin/env bash
# Runs a command on an X display of its own (Xvfb, 1024x768, 24 bits) under the openbox window
# manager, as on an operator's desktop, or with --no-wm under none, as on a kiosk.
#   run-x11.sh [--no-wm] COMMAND [ARGS...]
set -euo pipefail
wm=openbox
if [ "${1:-}" = "--no-wm" ]; then
  wm=""
  shift
fi
# Inside the display: the window manager first, ready before the command starts.
inner='
set -euo pipefail
wm=$1
shift
if [ -n "$wm" ]; then
  wmhome=$(mktemp -d /tmp/badge-wm.XXXXXX)
  HOME=$wmhome XDG_CONFIG_HOME=$wmhome XDG_CACHE_HOME=$wmhome openbox --sm-disable 2>"$wmhome/wm.log" &
  wmpid=$!
  trap "kill $wmpid 2>/dev/null || true; wait $wmpid 2>/dev/null || true; rm -rf $wmhome" EXIT
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
    kill -0 "$wmpid" 2>/dev/null || { cat "$wmhome/wm.log" >&2; echo "openbox did not start" >&2; exit 1; }
    sleep 0.1
  done
  xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id" || { echo "openbox is not ready" >&2; exit 1; }
fi
"$@"
'
# The server picks a free display number itself (-displayfd), so that runs started at the same
# moment never share or take each other's display.
work=$(mktemp -d /tmp/badge-x11.XXXXXX)
mkfifo "$work/displayfd"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/displayfd" 2>"$work/xvfb.log" &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true; wait $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT
display=$(timeout 20 head -n 1 "$work/displayfd" || true)
if [ -z "$display" ]; then
  cat "$work/xvfb.log" >&2
  echo "Xvfb did not start" >&2
  exit 1
fi
DISPLAY=:$display bash -c "$inner" run-x11 "$wm" "$@"
