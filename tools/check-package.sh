#!/usr/bin/env bash
# Builds the Debian package from the build folder, checks its control data and file list, and
# unpacks it into a scratch root to start the program from there: once with no alias (the
# refusal box, then exit 0) and once from the desktop entry's command on a sample database made
# by the packaged sample tool. The refusal box waits for its OK like any message box, and on
# Qt's offscreen platform nothing can press it, so the starts run under Xvfb and answer with keys.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
name=badge-registration

fail() {
  echo "check-package: $*" >&2
  exit 1
}

rm -f "$build/${name}"_*.deb
(cd "$build" && cpack -G DEB >cpack.log 2>&1) || fail "cpack failed: $(cat "$build/cpack.log")"
debs=("$build/${name}"_*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  fail "cpack made no single ${name} package"
fi
deb=${debs[0]}
echo "check-package: $(basename "$deb")"

# Control data
[ "$(dpkg-deb -f "$deb" Package)" = "$name" ] || fail "package name is not $name"
depends=$(dpkg-deb -f "$deb" Depends)
declare -A declared=()
IFS=',' read -ra alternatives <<<"$depends"
for dep in "${alternatives[@]}"; do
  dep=${dep#"${dep%%[![:space:]]*}"}
  declared[${dep%% *}]=1
done
for needed in libqt6core6 libqt6gui6 libqt6widgets6 libqt6sql6 libqt6sql6-sqlite libqt6sql6-psql \
  fonts-wqy-microhei fonts-liberation2 libc6 libstdc++6; do
  [ -n "${declared[$needed]:-}" ] || fail "Depends lacks $needed: $depends"
done
conffiles=$(dpkg-deb -I "$deb" conffiles)
[ "$conffiles" = "/etc/$name/engine.conf" ] || fail "conffiles: '$conffiles'"

# File list: exactly these files (no tests, benchmarks or libraries), the template readable by all.
expected=(
  "./etc/$name/engine.conf"
  "./usr/bin/$name"
  "./usr/bin/$name-reader-sim"
  "./usr/bin/$name-sample-db"
  "./usr/share/applications/$name.desktop"
)
for size in 32 48 64 128 256; do
  expected+=("./usr/share/icons/hicolor/${size}x${size}/apps/$name.png")
done
expected+=("./usr/share/icons/hicolor/scalable/apps/$name.svg")
listing=$(dpkg-deb -c "$deb")
files=$(awk '$1 !~ /^d/ { print $6 }' <<<"$listing" | sort)
want=$(printf '%s\n' "${expected[@]}" | sort)
[ "$files" = "$want" ] || fail "file list differs:"$'\n'"$(diff <(echo "$want") <(echo "$files"))"
for bin in "$name" "$name-reader-sim" "$name-sample-db"; do
  grep -Eq "^-rwxr-xr-x root/root .* \./usr/bin/$bin\$" <<<"$listing" || fail "$bin: not an executable of root"
done
grep -Eq "^-rw-r--r-- root/root .* \./etc/$name/engine.conf\$" <<<"$listing" ||
  fail "engine.conf is not rw-r--r-- root/root"

# Unpacked contents
scratch=$(mktemp -d /tmp/badge-package.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
dpkg-deb -x "$deb" "$scratch/root"
if grep -Ev '^[[:space:]]*(#|$)' "$scratch/root/etc/$name/engine.conf"; then
  fail "the configuration template sets the lines above; every key must be commented"
fi
desktop-file-validate "$scratch/root/usr/share/applications/$name.desktop" ||
  fail "desktop entry does not validate"
for bin in "$scratch/root/usr/bin/"*; do
  if ldd "$bin" | grep -q 'not found'; then
    fail "$(basename "$bin") misses libraries: $(ldd "$bin" | grep 'not found')"
  fi
done

# Starts, with nothing of this machine's configuration: the installation file is a path that
# does not exist, the per-user folder is scratch.
mkdir -p "$scratch/run" "$scratch/none" "$scratch/user/badge-registration" \
  "$scratch/user/registry/Software/VANTREL"
chmod 700 "$scratch/run"
"$scratch/root/usr/bin/$name-sample-db" --sqlite "$scratch/persel.db" >/dev/null
# The installed tool is on every desk's PATH: it must not replace a database it finds.
sum=$(md5sum <"$scratch/persel.db")
if "$scratch/root/usr/bin/$name-sample-db" --sqlite "$scratch/persel.db" 2>/dev/null \
  || [ "$(md5sum <"$scratch/persel.db")" != "$sum" ]; then
  fail "the sample-database tool replaced an existing database without --force"
fi
printf '[alias PERSEL]\ndriver = SQLITE\ndatabase = %s\n' "$scratch/persel.db" \
  >"$scratch/user/badge-registration/engine.conf"
printf 'COMPORT=sz:NONE\n' >"$scratch/user/registry/Software/VANTREL/TOMLIX.reg"
exec_line=$(sed -n 's/^Exec=//p' "$scratch/root/usr/share/applications/$name.desktop")

cat >"$scratch/starts.sh" <<'STARTS'
set -euo pipefail
# Waits up to 10 s for PID to end and gives its exit code; 124 when it does not end.
ended() {
  for _ in $(seq 100); do
    if ! kill -0 "$1" 2>/dev/null; then
      wait "$1" && return 0 || return $?
    fi
    sleep 0.1
  done
  kill "$1"
  return 124
}
windows() { xdotool search --onlyvisible --name "$1" 2>/dev/null || true; }
pid=
trap '[ -z "$pid" ] || kill "$pid" 2>/dev/null || true' EXIT

# No alias: the refusal box, one OK, and the program ends with 0.
XDG_CONFIG_HOME=$SCRATCH/none badge-registration 2>"$SCRATCH/refusal.log" &
pid=$!
box=$(timeout 20 xdotool search --sync --onlyvisible --name '^Error' | head -n 1) ||
  { echo "no error box came up"; exit 1; }
xdotool windowfocus --sync "$box"
xdotool key Return
rc=0; ended "$pid" || rc=$?
[ "$rc" -eq 0 ] || { echo "after the refusal box Badge ended with $rc"; cat "$SCRATCH/refusal.log"; exit 1; }

# The desktop entry's command on the sample database.
XDG_CONFIG_HOME=$SCRATCH/user $EXEC_LINE 2>"$SCRATCH/sample.log" &
pid=$!
main=$(timeout 20 xdotool search --sync --onlyvisible --name '^Staff Badges Registration' | head -n 1) || true
if [ -z "$main" ] || [ -n "$(windows '^Error')" ]; then
  echo "on the sample database: registration window '${main}', error box '$(windows '^Error')'"
  cat "$SCRATCH/sample.log"
  exit 1
fi
xdotool windowfocus --sync "$main"
xdotool key Escape
rc=0; ended "$pid" || rc=$?
[ "$rc" -eq 0 ] || { echo "Badge on the sample database ended with $rc"; cat "$SCRATCH/sample.log"; exit 1; }
STARTS

env -u QT_QPA_PLATFORM SCRATCH="$scratch" EXEC_LINE="$exec_line" \
  PATH="$scratch/root/usr/bin:$PATH" XDG_RUNTIME_DIR="$scratch/run" \
  BADGE_ENGINE_CONFIG="$scratch/none/engine.conf" \
  timeout 120 xvfb-run -a -s "-screen 0 1024x768x24" bash "$scratch/starts.sh" ||
  fail "the unpacked program did not start and end as expected"
echo "check-package: control data, file list and starts from the unpacked package are right"
