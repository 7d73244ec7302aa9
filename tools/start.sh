#!/usr/bin/env bash
# Installs what is missing, builds, and starts Badge on a sample database of its own under
# .sample/ (its engine configuration and settings live there too; nothing of the user's is
# touched), with a simulated card reader on COM1. Without a display the program runs under Xvfb.
# Each step prints one line; what the steps print goes to .sample/start.log.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
sample=$root/.sample
mkdir -p "$sample/config"
log=$sample/start.log
: >"$log"

# step TITLE COMMAND...: one line for the step; on failure the end of the log, and the end.
step() {
  local title=$1
  shift
  printf '%s ... ' "$title"
  printf '\n== %s\n' "$title" >>"$log"
  if "$@" >>"$log" 2>&1 </dev/null; then
    echo "done"
  else
    echo failed
    echo "The last lines of $log:"
    tail -n 30 "$log" | sed 's/^/  /'
    exit 1
  fi
}

echo "Progress is logged to $log"
step "Checking the packages it needs (installs what is missing)" "$root/tools/install-deps.sh"
step "Building (a first build takes some minutes)" "$root/tools/build.sh"
if [ ! -f "$sample/persel.db" ]; then
  step "Making the sample database $sample/persel.db" \
    "$build/tools/badge-sample-db" --sqlite "$sample/persel.db"
fi
conf=$sample/engine.conf
if [ ! -f "$conf" ]; then
  umask 077
  cat > "$conf" <<CONF
# Engine configuration of the sample (SQLite takes no password; the entry is for servers).
[engine]
password = SAMPLE01

[alias PERSEL]
driver = SQLITE
database = $sample/persel.db

# The simulated card reader answers on COM1.
[ports]
COM1 = $sample/reader
CONF
fi
settings=$sample/config/registry/Software/VANTREL/TOMLIX.reg
if [ ! -f "$settings" ]; then
  mkdir -p "$(dirname "$settings")"
  printf 'LANGUAGE=sz:%s\nCOMPORT=sz:COM1\n' "${BADGE_LANGUAGE:-ENGLISH}" > "$settings"
fi

# The reader simulator reads card numbers from a pipe that this script feeds from the terminal.
fifo=$sample/reader-input
rm -f "$fifo"
mkfifo "$fifo"
printf 'Starting the card reader simulator ... '
"$build/tools/badge-reader-sim" --link "$sample/reader" --log "$sample/reader.log" <"$fifo" >"$sample/reader-sim.out" 2>>"$log" &
sim=$!
exec 3>"$fifo"
trap 'exec 3>&-; kill "$sim" ${badge:-} 2>/dev/null; rm -f "$fifo"' EXIT
for _ in $(seq 50); do [ -e "$sample/reader" ] && break; sleep 0.1; done
if [ -e "$sample/reader" ]; then echo "done"; else echo "failed (see $log); Badge starts without it"; fi

export BADGE_ENGINE_CONFIG=$conf
export XDG_CONFIG_HOME=$sample/config
if [ -z "${DISPLAY:-}" ]; then
  echo "No DISPLAY: running Badge under Xvfb (xvfb-run); nothing will appear on a screen."
  xvfb-run -a "$build/app/Badge" 2>>"$log" &
else
  "$build/app/Badge" 2>>"$log" &
fi
badge=$!
echo "Badge runs on $sample/persel.db with a simulated card reader on COM1; its messages go to $log."
echo "Put the focus in the card field, then type a card number here and press Enter to present it."
while kill -0 "$badge" 2>/dev/null; do
  if [ -t 0 ] && read -r -t 1 line; then
    printf '%s\n' "$line" >&3
  else
    sleep 1
  fi
done
wait "$badge" || true
