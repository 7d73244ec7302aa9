#!/usr/bin/env bash
# Starts the real Badge program on a throw-away sample database under Xvfb, registers a card by
# synthetic X key events as an operator would, and checks the work-card table afterwards. Under
# the openbox window manager, or with --no-wm under none.
#   register_by_keyboard.sh BADGE SAMPLE_DB_TOOL [--no-wm]
set -euo pipefail
badge=$1
sample_tool=$2
mode=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/badge-e2e.XXXXXX)
trap 'rm -rf "$work"' EXIT

"$sample_tool" --sqlite "$work/persel.db"
printf '[alias PERSEL]\ndriver = SQLITE\ndatabase = %s\n' "$work/persel.db" > "$work/engine.conf"
mkdir -p "$work/config/registry/Software/VANTREL"
printf 'COMPORT=sz:NONE\n' > "$work/config/registry/Software/VANTREL/TOMLIX.reg"

cat > "$work/operator.sh" <<'OPERATOR'
set -euo pipefail
"$BADGE" 2>"$WORK/badge.log" &
pid=$!
# The window once it is mapped: a window that exists but is not mapped yet cannot take the focus.
wid=$(timeout 20 xdotool search --sync --onlyvisible --name "Staff Badges Registration" | head -n 1)
xdotool windowfocus --sync "$wid"
# The program takes the keys in the order sent: the card number goes to the card field that
# the staff code's Enter has put the focus in.
xdotool type --delay 50 "1008"
xdotool key Return
xdotool type --delay 50 "87654321"
xdotool key Tab
xdotool key Return
# Escape once the card is in the table, however long the write took.
for _ in $(seq 200); do
  [ -n "$(sqlite3 -cmd '.timeout 2000' "$WORK/persel.db" "SELECT 1 FROM Swrkcrdd WHERE WrkCrdCD = '87654321'")" ] && break
  sleep 0.1
done
xdotool key Escape
for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then echo "Badge did not end on Escape"; kill "$pid"; exit 1; fi
wait "$pid"
OPERATOR

export BADGE=$badge WORK=$work
export BADGE_ENGINE_CONFIG=$work/engine.conf XDG_CONFIG_HOME=$work/config
unset QT_QPA_PLATFORM
"$here/../x11/run-x11.sh" $mode bash "$work/operator.sh"

rows=$(sqlite3 "$work/persel.db" "SELECT WrkCrdCD || '|' || TranType || '|' || DtCrdCrt FROM Swrkcrdd WHERE EmplyID = 8")
expected="87654321|P|$(date +%F)"
if [ "$rows" != "$expected" ]; then
  echo "work-card rows of staff 1008: '$rows', expected '$expected'"
  cat "$work/badge.log"
  exit 1
fi
echo "registered: $rows"
