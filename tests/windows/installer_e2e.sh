#!/usr/bin/env bash
# The installer end to end under wine: installs silently into the test's wine prefix, checks what
# it put where, starts the installed program (with nothing but what the installer put beside
# it), answers the first-run port question with the keyboard, registers a card presented by the
# reader on COM1 and checks the work-card table and the registry afterwards.
#   pty_com1.py installer_e2e.sh BUILD_DIR     (pty_com1.py plays the reader on COM1)
set -euo pipefail
build=$1
: "${WINEPREFIX:?}" "${BADGE_PEER_DIR:?}" "${DISPLAY:?}"
export WINEDEBUG=-all
unset QT_PLUGIN_PATH WINEPATH
peer_dir=$(echo "${BADGE_PEER_DIR#Z:}" | tr '\\' /)
ask() {
  printf '%s' "$1" > "$peer_dir/request.tmp"
  mv "$peer_dir/request.tmp" "$peer_dir/request"
  for _ in $(seq 500); do [ -f "$peer_dir/reply" ] && break; sleep 0.01; done
  cat "$peer_dir/reply"
  rm -f "$peer_dir/reply"
}
fail() { echo "FAIL: $*" >&2; exit 1; }

installer=$(ls -t "$build"/badge-registration-*-win64.exe 2>/dev/null | head -n 1)
[ -n "$installer" ] || fail "no installer in $build: run cpack -G NSIS there (tools/build-windows.sh does)"
echo "installing $(basename "$installer") ($(stat -c %s "$installer") bytes)"
wine "$installer" /S
wineserver -w

c=$WINEPREFIX/drive_c
dir="$c/Program Files/Badge Registration"
for f in badge-registration.exe badge-registration-sample-db.exe Qt6Core.dll Qt6Gui.dll \
  Qt6Widgets.dll Qt6Sql.dll libpq.dll libssl-3-x64.dll libcrypto-3-x64.dll libstdc++-6.dll \
  libgcc_s_seh-1.dll libwinpthread-1.dll platforms/qwindows.dll styles/qwindowsvistastyle.dll \
  sqldrivers/qsqlite.dll sqldrivers/qsqlpsql.dll badge-registration.ico Uninstall.exe; do
  [ -f "$dir/$f" ] || fail "not installed: $f ($(find "$c" -iname 'badge-registration*.exe' | head -3))"
done
conf=$c/ProgramData/badge-registration/engine.conf
[ -f "$conf" ] || fail "no engine configuration at %ProgramData%\\badge-registration\\engine.conf"
grep -q '^# \[alias PERSEL\]' "$conf" || fail "the engine configuration is not the template"
find "$c" -path '*Start Menu*' -name 'Badge Registration.lnk' | grep -q . ||
  fail "no Start-menu entry"
echo "installed: $(cd "$dir" && find . -type f | sort | tr '\n' ' ')"

# The reader's port must be the test's pseudo-terminal before the program may open it.
[ "$(ask mapped)" = yes ] || fail "COM1 is not the test's pseudo-terminal"

wine "$dir/badge-registration-sample-db.exe" --sqlite 'C:\ProgramData\badge-registration\persel.db' >/dev/null
db=$c/ProgramData/badge-registration/persel.db
printf '\n[alias PERSEL]\ndriver = SQLITE\ndatabase = C:\\ProgramData\\badge-registration\\persel.db\n' >> "$conf"
# A first run: the account has no settings yet (other tests of the prefix may have left some).
wine reg delete 'HKCU\Software\VANTREL\TOMLIX' /f >/dev/null 2>&1 || true
if wine reg query 'HKCU\Software\VANTREL\TOMLIX' >/dev/null 2>&1; then fail "settings before the first run"; fi

wine "$dir/badge-registration.exe" &
pid=$!
trap 'kill $pid 2>/dev/null || true' EXIT
# First run: "Comport is not defined, Create it ?" answered Yes, then the port dialog answered
# with Enter on the offered COM1.
wid=$(timeout 60 xdotool search --sync --onlyvisible --name "^Error$" | head -n 1)
xdotool windowfocus --sync "$wid"
xdotool key Return
wid=$(timeout 60 xdotool search --sync --onlyvisible --name "Reader connection setup" | head -n 1)
xdotool windowfocus --sync "$wid"
xdotool key Return
wid=$(timeout 60 xdotool search --sync --onlyvisible --name "Staff Badges Registration" | head -n 1)
xdotool windowfocus --sync "$wid"
# The port chosen, the program has opened the reader with its set-up command.
setup=""
for _ in $(seq 100); do
  setup+=$(ask take)
  [[ $setup == *6748726202414f* ]] && break
  sleep 0.1
done
[[ $setup == *6748726202414f* ]] || fail "the reader got no set-up command (got '$setup')"
# The issue day is the day of OK, which a run near midnight may see on either side of it.
day_before=$(date +%F)
xdotool type --delay 50 "1008"
xdotool key Return
# The card field has the focus and its poll runs: the card is presented.
sleep 0.5
ask "send 430005397FB1" >/dev/null
sleep 1
xdotool key Tab
xdotool key Return
for _ in $(seq 200); do
  [ -n "$(sqlite3 -cmd '.timeout 2000' "$db" "SELECT 1 FROM Swrkcrdd WHERE WrkCrdCD = '87654321'")" ] && break
  sleep 0.1
done
xdotool key Escape
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "the program did not end on Escape"
trap - EXIT
wineserver -w

rows=$(sqlite3 "$db" "SELECT WrkCrdCD || '|' || TranType || '|' || DtCrdCrt FROM Swrkcrdd WHERE EmplyID = 8")
[ "$rows" = "87654321|P|$day_before" ] || [ "$rows" = "87654321|P|$(date +%F)" ] ||
  fail "work-card rows of staff 1008: '$rows'"
echo "registered: $rows"
stored=$(wine reg query 'HKCU\Software\VANTREL\TOMLIX' /v COMPORT | tr -d '\r' | grep COMPORT)
[[ $stored == *REG_SZ*COM1 ]] || fail "COMPORT in the registry: '$stored'"
echo "stored: $stored"
