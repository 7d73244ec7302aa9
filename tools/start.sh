#!/usr/bin/env bash
# Installs what is missing, builds, and starts Badge on a sample database of its own under
# .sample/ (its engine configuration and settings live there too; nothing of the user's is
# touched). Without a display the program runs under Xvfb.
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
CONF
fi
settings=$sample/config/registry/Software/VANTREL/TOMLIX.reg
if [ ! -f "$settings" ]; then
  mkdir -p "$(dirname "$settings")"
  printf 'LANGUAGE=sz:%s\nCOMPORT=sz:NONE\n' "${BADGE_LANGUAGE:-ENGLISH}" > "$settings"
fi

export BADGE_ENGINE_CONFIG=$conf
export XDG_CONFIG_HOME=$sample/config
if [ -z "${DISPLAY:-}" ]; then
  echo "No DISPLAY: running Badge under Xvfb (xvfb-run); nothing will appear on a screen."
  exec xvfb-run -a "$build/app/Badge"
fi
exec "$build/app/Badge"
