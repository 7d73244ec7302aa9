#!/usr/bin/env bash
# Installs what is missing, builds, and starts Badge on a sample database of its own under
# .sample/ (its engine configuration and settings live there too; nothing of the user's is
# touched), with a simulated card reader on COM1. Without a display the program runs under Xvfb.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/install-deps.sh"
"$root/tools/build.sh"
build=${BUILD_DIR:-$root/build}

sample=$root/.sample
mkdir -p "$sample/config"
if [ ! -f "$sample/persel.db" ]; then
  "$build/tools/badge-sample-db" --sqlite "$sample/persel.db"
  echo "Sample database: $sample/persel.db"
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
"$build/tools/badge-reader-sim" --link "$sample/reader" --log "$sample/reader.log" <"$fifo" >"$sample/reader-sim.out" &
sim=$!
exec 3>"$fifo"
trap 'exec 3>&-; kill "$sim" ${badge:-} 2>/dev/null; rm -f "$fifo"' EXIT
for _ in $(seq 50); do [ -e "$sample/reader" ] && break; sleep 0.1; done

export BADGE_ENGINE_CONFIG=$conf
export XDG_CONFIG_HOME=$sample/config
if [ -z "${DISPLAY:-}" ]; then
  echo "No DISPLAY: running Badge under Xvfb (xvfb-run); nothing will appear on a screen."
  xvfb-run -a "$build/app/Badge" &
else
  "$build/app/Badge" &
fi
badge=$!
echo "Badge runs on $sample/persel.db with a simulated card reader on COM1."
echo "Put the focus in the card field, then type a card number here and press Enter to present it."
while kill -0 "$badge" 2>/dev/null; do
  if [ -t 0 ] && read -r -t 1 line; then
    printf '%s\n' "$line" >&3
  else
    sleep 1
  fi
done
wait "$badge" || true
