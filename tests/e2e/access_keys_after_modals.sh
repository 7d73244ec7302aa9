#!/usr/bin/env bash
# The real Badge program on a throw-away sample database, on an X display of its own with the
# openbox window manager or (--no-wm) with none, driven by the keyboard alone as an operator
# would: after a message box, Find Staff, and Find Issued Card with its delete question each
# close, a card is registered through the access keys (Alt+S, Alt+R, Alt+O) and its row must be
# in the table. Keys go wherever the X server sends them: the script never gives a window the
# focus itself.
#   access_keys_after_modals.sh BADGE SAMPLE_DB_TOOL [--no-wm]
set -euo pipefail
badge=$1
sample_tool=$2
mode=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/badge-keys.XXXXXX)
trap 'rm -rf "$work"' EXIT

"$sample_tool" --sqlite "$work/persel.db" >/dev/null
# A short lock time-out, so that a locked file's box comes soon.
printf '[alias PERSEL]\ndriver = SQLITE\ndatabase = %s\nlock_timeout_ms = 1000\n' "$work/persel.db" > "$work/engine.conf"
mkdir -p "$work/config/registry/Software/VANTREL"
printf 'COMPORT=sz:NONE\n' > "$work/config/registry/Software/VANTREL/TOMLIX.reg"

cat > "$work/operator.sh" <<'OPERATOR'
set -euo pipefail
"$BADGE" 2>"$WORK/badge.log" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT

fail() {
  echo "$*"
  sqlite3 "$WORK/persel.db" "SELECT EmplyID, WrkCrdCD FROM Swrkcrdd WHERE WrkCrdCD LIKE '8000000%'"
  cat "$WORK/badge.log"
  exit 1
}

# Waits for a window of the program with this title to be mapped and to hold the keyboard, as
# an operator waits to see a box before answering it; or to be gone.
shown() {
  local id
  id=$(timeout 20 xdotool search --all --sync --onlyvisible --pid "$pid" --name "^$1\$" | head -n 1)
  [ -n "$id" ] || return 0
  for _ in $(seq 100); do
    [ "$(xdotool getwindowfocus 2>/dev/null)" = "$id" ] && break
    sleep 0.05
  done
  echo "$id"
}
gone() {
  for _ in $(seq 200); do
    xdotool search --all --onlyvisible --pid "$pid" --name "^$1\$" >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  fail "the window '$1' did not close"
}

# The card row of this staff member with this number, once written.
row_written() {
  for _ in $(seq 100); do
    [ -n "$(sqlite3 -cmd '.timeout 2000' "$WORK/persel.db" \
      "SELECT 1 FROM Swrkcrdd WHERE EmplyID = $1 AND WrkCrdCD = '$2'")" ] && return 0
    sleep 0.1
  done
  fail "$3: no card $2 for staff $1"
}

# Staff first, through the access keys only: the staff code, Enter, the card, OK.
register() {
  local staff_code=$1 staff_id=$2 card=$3 after=$4
  xdotool key alt+s ctrl+a
  xdotool type --delay 40 "$staff_code"
  xdotool key Return alt+r ctrl+a
  xdotool type --delay 40 "$card"
  xdotool key alt+o
  row_written "$staff_id" "$card" "after $after"
  echo "after $after: card $card registered for staff $staff_code by the keyboard"
}

main=$(shown "Staff Badges Registration")
[ -n "$main" ] || fail "no main window"
register 1008 8 80000001 "the start"

# A message box: OK with an empty card field.
xdotool key alt+o
box=$(shown "Error")
[ -n "$box" ] || fail "no box for the empty card field"
xdotool key Return
gone "Error"
register 1016 16 80000002 "a message box"

# The box of a database error, closed with Enter while the staff field holds the code: the
# Enter is released in the field once the box has gone, and must not look the code up again
# (the box came back at every Enter). Another program holds the file locked for a while.
(printf 'BEGIN EXCLUSIVE;\nSELECT 1;\n'; sleep 6; printf 'COMMIT;\n') |
  sqlite3 "$WORK/persel.db" >/dev/null &
locker=$!
sleep 0.5
xdotool key alt+s ctrl+a
xdotool type --delay 40 "1024"
xdotool key Return
[ -n "$(shown "Error")" ] || fail "no box for the locked database"
xdotool key Return
gone "Error"
sleep 2.5 # longer than the lock time-out: a look-up again would have shown its box by now
if xdotool search --all --onlyvisible --pid "$pid" --name "^Error\$" >/dev/null 2>&1; then
  fail "the box came back after the Enter that closed it"
fi
wait "$locker"
register 1024 24 80000006 "a box closed with Enter"

# Find Staff, opened by OK for a card without a staff member; the name, Enter, Enter.
xdotool key alt+r ctrl+a
xdotool type --delay 40 "80000003"
xdotool key alt+o
[ -n "$(shown "Find Staffs")" ] || fail "no Find Staff dialog"
xdotool type --delay 40 "Chow Carmen"
xdotool key Return Return
gone "Find Staffs"
row_written 40 80000003 "Find Staff"
register 1056 56 80000004 "Find Staff"

# Find Issued Card has no key of its own: its button is clicked. Inside, the delete question
# is answered No, and the dialog left with Escape.
xdotool key alt+s ctrl+a
xdotool type --delay 40 "1003"
xdotool key Return
xdotool mousemove --window "$main" 258 81 click 1
[ -n "$(shown "Find Staff Card no")" ] || fail "no Find Issued Card dialog"
xdotool key alt+d
[ -n "$(shown "Confirm")" ] || fail "no delete question"
xdotool key Escape
gone "Confirm"
xdotool key Escape
gone "Find Staff Card no"
register 1064 64 80000005 "Find Issued Card"

xdotool key Escape
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "Badge did not end on Escape"
wait "$pid"
OPERATOR

export BADGE=$badge WORK=$work
export BADGE_ENGINE_CONFIG=$work/engine.conf XDG_CONFIG_HOME=$work/config
unset QT_QPA_PLATFORM
timeout 180 "$here/../x11/run-x11.sh" $mode bash "$work/operator.sh"

rows=$(sqlite3 "$work/persel.db" "SELECT COUNT(*) FROM Swrkcrdd WHERE EmplyID = 3")
[ "$rows" = 2 ] || { echo "staff 1003 has $rows card rows after answering No"; exit 1; }
