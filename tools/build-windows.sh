#!/usr/bin/env bash
# Cross-builds the program, its tools and its tests for 64-bit Windows with mingw-w64, and makes
# the NSIS installer (cpack -G NSIS). Qt, libpq and OpenSSL for mingw come from a cache folder
# named after their versions: filled from a prebuilt archive when one is at hand and matches its
# checksum, else rebuilt from Debian's own source packages (about 50 minutes on two cores). The
# SQLite amalgamation is made from Debian's source into the same cache (about a minute).
#
#   tools/build-windows.sh            install what is missing, deps, build, installer
#   BUILD_DIR=DIR                     build folder (default build-win)
#   BADGE_WIN_DEPS_ARCHIVE_DIR=DIR    where a prebuilt archive may be (default ../shared/deps)
#   BADGE_WIN_CACHE=DIR               the cache folder (default ~/.cache/badge-registration)
#   BADGE_WIN_REBUILD=1               ignore any archive and rebuild from Debian's sources
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-win}

qt_version=6.4.2
pq_version=15.18
ssl_version=3.0.17
key=mingw64-qt${qt_version}-pq${pq_version}-ssl${ssl_version}
# The exact Debian source versions the key stands for.
debian_sources=(qt6-base=6.4.2+dfsg-10 sqlite3=3.40.1-2+deb12u2 openssl=3.0.17-1~deb12u2
  postgresql-15=15.18-0+deb12u1)

archive_dir=${BADGE_WIN_DEPS_ARCHIVE_DIR:-$(cd "$root/.." && pwd)/shared/deps}
cache=${BADGE_WIN_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/badge-registration}
deps=$cache/$key/mingw64

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
log() { echo "build-windows: $*" >&2; }

install_packages() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  log "installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq || log "apt-get update failed; trying the package lists at hand"
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# The host Qt tools (moc, uic, rcc) of the same Qt version build for the target.
install_packages g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev binutils-mingw-w64-x86-64 \
  wine wine64 nsis xvfb xauth cmake ninja-build qt6-base-dev qt6-base-dev-tools xz-utils \
  librsvg2-bin icoutils

toolchain_file() {
  cat >"$1" <<'EOF'
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TOOLCHAIN_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER   ${TOOLCHAIN_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TOOLCHAIN_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER  ${TOOLCHAIN_PREFIX}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${TOOLCHAIN_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF
}

deps_from_archive() {
  local archive=$archive_dir/$key.tar.xz
  [ -z "${BADGE_WIN_REBUILD:-}" ] && [ -f "$archive" ] && [ -f "$archive_dir/SHA256SUMS" ] ||
    return 1
  if ! (cd "$archive_dir" && grep " $key.tar.xz\$" SHA256SUMS | sha256sum -c --quiet -); then
    log "$archive does not match its checksum: not used"
    return 1
  fi
  log "unpacking $archive into $cache/$key"
  rm -rf "$cache/$key.tmp" && mkdir -p "$cache/$key.tmp"
  tar -xJf "$archive" -C "$cache/$key.tmp"
  rm -rf "${cache:?}/${key:?}" && mv "$cache/$key.tmp" "$cache/$key"
}

# Debian's sources, through a deb-src entry that lives only as long as this step.
src_list=/etc/apt/sources.list.d/badge-win-src.sources
drop_src_list() {
  [ -f "$src_list" ] || return 0
  $sudo rm -f "$src_list"
  $sudo apt-get update -qq || true
}
# fetch_sources DIR SOURCE=VERSION...
fetch_sources() {
  local into=$1
  shift
  trap drop_src_list EXIT
  printf '%s\n' 'Types: deb-src' 'URIs: http://deb.debian.org/debian' \
    'Suites: bookworm bookworm-updates' 'Components: main' \
    'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg' | $sudo tee "$src_list" >/dev/null
  $sudo apt-get update -qq
  (cd "$into" && apt-get source -qq "$@")
  drop_src_list
}

# The program's own SQLite for Windows: the amalgamation of the release Qt's driver bundles,
# made from Debian's source (the copy inside Qt's driver is not reachable from outside it).
sqlite_source=sqlite3=3.40.1-2+deb12u2
sqlite_dir=$cache/sqlite-amalgamation-3.40.1-2+deb12u2
sqlite_from_sources() {
  install_packages dpkg-dev tcl make gcc
  local work=$cache/sqlite.build
  rm -rf "$work" && mkdir -p "$work"
  fetch_sources "$work" "$sqlite_source"
  log "SQLite amalgamation"
  (cd "$work"/sqlite3-3.40.1 && ./configure --disable-tcl >/dev/null && make sqlite3.c >/dev/null)
  rm -rf "$sqlite_dir.tmp" && mkdir -p "$sqlite_dir.tmp"
  cp "$work"/sqlite3-3.40.1/{sqlite3.c,sqlite3.h} "$sqlite_dir.tmp"/
  rm -rf "$sqlite_dir" && mv "$sqlite_dir.tmp" "$sqlite_dir" && rm -rf "$work"
}

deps_from_sources() {
  install_packages dpkg-dev tcl perl make gcc
  local work=$cache/$key.build out=$cache/$key.tmp/mingw64 jobs
  jobs=$(nproc)
  rm -rf "$work" "$cache/$key.tmp" && mkdir -p "$work/src" "$out"
  local pqssl=$out/pq-ssl qt=$out/qt6
  toolchain_file "$out/mingw-toolchain.cmake"
  fetch_sources "$work/src" "${debian_sources[@]}"
  local s=$work/src
  log "SQLite amalgamation (the Qt repack drops its copy)"
  (cd "$s"/sqlite3-3.40.1 && ./configure --disable-tcl >/dev/null && make sqlite3.c >/dev/null)
  mkdir -p "$s"/qt6-base-6.4.2+dfsg/src/3rdparty/sqlite
  cp "$s"/sqlite3-3.40.1/{sqlite3.c,sqlite3.h,sqlite3ext.h} "$s"/qt6-base-6.4.2+dfsg/src/3rdparty/sqlite/
  log "OpenSSL $ssl_version"
  (cd "$s"/openssl-$ssl_version &&
    ./Configure mingw64 --cross-compile-prefix=x86_64-w64-mingw32- CC=gcc-posix \
      --prefix="$pqssl" --libdir=lib shared no-tests >/dev/null &&
    make -j"$jobs" >/dev/null && make install_sw >/dev/null)
  log "libpq $pq_version"
  (cd "$s"/postgresql-15-$pq_version &&
    ./configure --host=x86_64-w64-mingw32 --prefix="$pqssl" --with-openssl --without-readline \
      --without-zlib --without-icu CC=x86_64-w64-mingw32-gcc-posix \
      CPPFLAGS=-I"$pqssl"/include LDFLAGS=-L"$pqssl"/lib >/dev/null &&
    make -C src/include install >/dev/null && make -j"$jobs" -C src/port >/dev/null &&
    make -j"$jobs" -C src/common >/dev/null &&
    make -j"$jobs" -C src/interfaces/libpq install >/dev/null)
  log "Qt $qt_version (the long step)"
  mkdir -p "$work/qt-build"
  (cd "$work/qt-build" &&
    "$s"/qt6-base-6.4.2+dfsg/configure -prefix "$qt" -release -shared -qt-host-path /usr \
      -nomake examples -nomake tests -no-opengl -no-dbus -no-icu -no-feature-vulkan \
      -no-feature-network -no-feature-concurrent -no-feature-xml -no-feature-printsupport \
      -no-feature-tabletevent -qt-zlib -qt-libpng -qt-libjpeg -qt-freetype -qt-harfbuzz -qt-pcre \
      -sql-sqlite -qt-sqlite -no-sql-odbc -no-sql-mysql -no-sql-ibase -no-sql-oci -no-sql-db2 \
      -- -G Ninja -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
      -DCMAKE_TOOLCHAIN_FILE="$out/mingw-toolchain.cmake" \
      -DINPUT_sql_psql=yes -DFEATURE_sql_psql=ON \
      -DPostgreSQL_INCLUDE_DIR="$pqssl"/include -DPostgreSQL_LIBRARY="$pqssl"/lib/libpq.a &&
    nice cmake --build . -j"$jobs" && cmake --install .)
  find "$out" -name '*.dll' -exec x86_64-w64-mingw32-strip --strip-unneeded {} +
  rm -rf "${cache:?}/${key:?}" && mv "$cache/$key.tmp" "$cache/$key" && rm -rf "$work"
}

if [ ! -f "$deps/qt6/lib/cmake/Qt6/qt.toolchain.cmake" ]; then
  mkdir -p "$cache"
  deps_from_archive || deps_from_sources
fi
log "Qt, libpq and OpenSSL for mingw: $deps"
if [ ! -f "$sqlite_dir/sqlite3.c" ]; then
  mkdir -p "$cache"
  sqlite_from_sources
fi
log "SQLite for mingw: $sqlite_dir"

generator=()
[ -f "$build/CMakeCache.txt" ] || generator=(-G Ninja)
cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$deps/qt6/lib/cmake/Qt6/qt.toolchain.cmake" \
  -DQT_CHAINLOAD_TOOLCHAIN_FILE="$deps/mingw-toolchain.cmake" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DBADGE_WIN_DEPS="$deps" -DBADGE_WIN_SQLITE="$sqlite_dir" -DBADGE_BUILD_BENCH=OFF \
  "-DCMAKE_CROSSCOMPILING_EMULATOR=/usr/bin/env;BADGE_WIN_DEPS=$deps;$root/tools/wine-run.sh" \
  >/dev/null
nice cmake --build "$build" -j"$(nproc)"
(cd "$build" && nice cpack -G NSIS >/dev/null)
ls -l "$build"/badge-registration-*-win64.exe
