#!/usr/bin/env bash
# Starts the real Badge program under Xvfb once per interface language, opens each kind of window
# it has (the first-run question, the port dialog, the main window, Find Issued Card with its
# delete question, Find Staff) and reads each title as the X server holds it: WM_NAME and
# _NET_WM_NAME must both be exactly the window's caption, with nothing appended. Under the
# openbox window manager, or with --no-wm under none.
#   window_titles.sh BADGE SAMPLE_DB_TOOL [--no-wm]
set -euo pipefail
badge=$1
sample_tool=$2
mode=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/badge-titles.XXXXXX)
trap 'rm -rf "$work"' EXIT

"$sample_tool" --sqlite "$work/persel.db"
printf '[alias PERSEL]\ndriver = SQLITE\ndatabase = %s\n' "$work/persel.db" > "$work/engine.conf"
mkdir -p "$work/config/registry/Software/VANTREL"

cat > "$work/operator.sh" <<'OPERATOR'
set -euo pipefail
language=$1 main_caption=$2 port_caption=$3 staff_caption=$4 card_caption=$5
export LC_ALL=C.UTF-8 # xprop prints the titles as UTF-8
# No COMPORT: the first-run question comes up before the main window.
printf 'LANGUAGE=sz:%s\n' "$language" > "$XDG_CONFIG_HOME/registry/Software/VANTREL/TOMLIX.reg"
"$BADGE" 2>"$WORK/badge.log" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT
seen=""

fail() {
  echo "$language: $*"
  cat "$WORK/badge.log"
  exit 1
}

# Waits for a window of the program that has not been seen before to be mapped; sets window.
# Tooltips and pop-ups that a resting pointer may bring up are not windows of their own.
new_window() {
  local deadline=$((SECONDS + 20)) id
  while ((SECONDS < deadline)); do
    for id in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null || true); do
      xprop -id "$id" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -qE 'TOOLTIP|POPUP|DROPDOWN' && continue
      if ! grep -qx "$id" <<<"$seen"; then
        seen+=$'\n'"$id"
        window=$id
        return 0
      fi
    done
    kill -0 "$pid" 2>/dev/null || fail "Badge ended while waiting for $1"
    sleep 0.1
  done
  fail "no $1"
}

# Waits until a window is no longer mapped (a box or dialog has ended).
gone() {
  local deadline=$((SECONDS + 20))
  while ((SECONDS < deadline)); do
    xdotool search --onlyvisible --pid "$pid" 2>/dev/null | grep -qx "$1" || return 0
    sleep 0.1
  done
  fail "window $1 did not close"
}

value() { xprop -id "$1" -notype "$2" 2>/dev/null | sed -n "s/^$2 = \"\\(.*\\)\"\$/\\1/p"; }

# Both title properties must read exactly the caption. The caption is set before the window is
# mapped, so only the first read after mapping is allowed to lag.
title_is() {
  local id=$1 expected=$2 deadline=$((SECONDS + 10)) net name
  while :; do
    net=$(value "$id" _NET_WM_NAME)
    name=$(value "$id" WM_NAME)
    [ "$net" = "$expected" ] && [ "$name" = "$expected" ] && break
    ((SECONDS < deadline)) || fail "expected title '$expected', X holds _NET_WM_NAME '$net', WM_NAME '$name'"
    sleep 0.1
  done
  echo "$language: _NET_WM_NAME = \"$net\", WM_NAME = \"$name\""
}

focus() { xdotool windowfocus --sync "$1"; }

new_window "first-run question"
box=$window
title_is "$box" "Error"
focus "$box"
xdotool key Return # Yes: the port dialog
gone "$box"

new_window "port dialog"
dialog=$window
title_is "$dialog" "$port_caption"
focus "$dialog"
xdotool key Escape # no port stored, no reader
gone "$dialog"

new_window "main window"
main=$window
title_is "$main" "$main_caption"
class=$(xprop -id "$main" -notype WM_CLASS | sed -n 's/^WM_CLASS = //p')
[ "$class" = '"Badge", "Badge Registration"' ] || fail "WM_CLASS is $class"
echo "$language: WM_CLASS = $class"

# Staff 1003 has two card rows, so Find Issued Card offers Delete.
focus "$main"
xdotool type --delay 20 "1003"
xdotool key Return
xdotool mousemove --window "$main" 258 81 click 1 # SB2: Find Card
new_window "Find Issued Card dialog"
card=$window
title_is "$card" "$card_caption"
focus "$card"
xdotool key alt+d # Delete asks first
new_window "delete question"
confirm=$window
title_is "$confirm" "Confirm"
focus "$confirm"
xdotool key Escape # No: nothing deleted
gone "$confirm"
focus "$card"
xdotool key Escape
gone "$card"

xdotool mousemove --window "$main" 258 46 click 1 # SB1: Find Staff
new_window "Find Staff dialog"
staff=$window
title_is "$staff" "$staff_caption"
focus "$staff"
xdotool key Escape
gone "$staff"

focus "$main"
xdotool key Escape
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "Badge did not end on Escape"
wait "$pid"
OPERATOR

export BADGE=$badge WORK=$work
export BADGE_ENGINE_CONFIG=$work/engine.conf XDG_CONFIG_HOME=$work/config
unset QT_QPA_PLATFORM
run() { timeout 120 "$here/../x11/run-x11.sh" $mode bash "$work/operator.sh" "$@"; }
run "ENGLISH" "Staff Badges Registration" "Reader connection setup" "Find Staffs" \
  "Find Staff Card no"
run "TRADITIONAL CHINESE" "工咭註冊" "連接埠設定" "員工尋找" "員工工咭尋找"
run "SIMPLIFIED CHINESE" "工咭注册" "连接埠设定" "员工寻找" "员工工咭寻找"
rows=$(sqlite3 "$work/persel.db" "SELECT COUNT(*) FROM Swrkcrdd WHERE EmplyID = 3")
[ "$rows" = 2 ] || { echo "staff 1003 has $rows card rows after answering No"; exit 1; }
