#!/usr/bin/env bash
# Runs a Windows program of the cross build under wine, with the Qt, libpq and OpenSSL DLLs of
# the mingw cache and the mingw runtime on its path. CMake's CMAKE_CROSSCOMPILING_EMULATOR:
# ctest runs every test of the Windows build through it.
#
# It never makes or picks a wine prefix of its own: WINEPREFIX must name one (tools/test-windows.sh
# makes a throw-away prefix), so that a test cannot touch a real ~/.wine.
set -euo pipefail
: "${WINEPREFIX:?WINEPREFIX must name a throw-away wine prefix (see tools/test-windows.sh)}"
: "${BADGE_WIN_DEPS:?BADGE_WIN_DEPS must name the mingw Qt/libpq/OpenSSL folder}"
gcc_dir=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")
dirs=("$BADGE_WIN_DEPS/qt6/bin" "$BADGE_WIN_DEPS/pq-ssl/bin" "$gcc_dir" /usr/x86_64-w64-mingw32/lib)
winepath=""
for d in "${dirs[@]}"; do winepath+="Z:${d//\//\\};"; done
export WINEPATH="$winepath${WINEPATH:-}"
export QT_PLUGIN_PATH="Z:${BADGE_WIN_DEPS//\//\\}\\qt6\\plugins"
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree,mshtml="}
# A Qt test run under wine writes nothing to a standard output that is a pipe (ctest's), so a
# test asks for its log in a file (BADGE_WINE_QTEST=1), printed here when it ends.
if [ -n "${BADGE_WINE_QTEST:-}" ]; then
  log=$(mktemp /tmp/badge-wine-log.XXXXXX)
  trap 'rm -f "$log"' EXIT
  rc=0
  wine "$@" -o "Z:${log//\//\\},txt" || rc=$?
  cat "$log"
  exit "$rc"
fi
exec wine "$@"
