#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: SQLite and PostgreSQL suites, and the
# window tests on Qt's offscreen platform.
#   tools/check.sh [--quick] [CTEST-ARGUMENTS...]
# --quick is for the edit-test loop: the SQLite and offscreen suites only, without a PostgreSQL
# cluster, the X11 suites, shellcheck or the package. The full run is what .ci/run calls.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
quick=no
if [ "${1:-}" = "--quick" ]; then
  quick=yes
  shift
fi
"$root/tools/install-deps.sh"
# The tree is kept as .clang-format has it; a difference fails before anything is built.
if ! (cd "$root" && git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror); then
  echo "clang-format would change the files above: run clang-format -i on them" >&2
  exit 1
fi
# Program code names the platform's headers by their full path, and nothing climbs out of its
# folder with "../": the layers stay visible in every include.
if (cd "$root" && git ls-files -z '*.cpp' '*.h' | xargs -0 grep -nE \
      '#include "(\.\./|(core|db|serial|settings|text|ui)/)' | grep -v '^platform/'); then
  echo "include platform headers as \"platform/...\" and without \"../\"" >&2
  exit 1
fi
if (cd "$root" && git ls-files -z 'platform/*.cpp' 'platform/*.h' | xargs -0 grep -n '#include "\.\./'); then
  echo "platform code must not reach outside platform/" >&2
  exit 1
fi
if [ "$quick" = no ] && ! (cd "$root" && shellcheck tools/*.sh .ci/run); then
  echo "shellcheck found the problems above" >&2
  exit 1
fi
"$root/tools/build.sh"
build=${BUILD_DIR:-$root/build}
export QT_QPA_PLATFORM=offscreen
if [ "$quick" = yes ]; then
  cd "$build"
  ctest --output-on-failure --timeout 300 -LE 'postgres|x11' "$@"
  exit
fi

pgdir=$(mktemp -d /tmp/badge-pg.XXXXXX)
trap '"$root/tools/pg-test-cluster.sh" stop "$pgdir"; rm -rf "$pgdir"' EXIT
# The suites build their tables as the owner and run the program as the least-privilege desk
# role that tools/pg-desk-role.sh makes.
BADGE_TEST_PG_ADMIN=$("$root/tools/pg-test-cluster.sh" start "$pgdir")
BADGE_TEST_PG=$("$root/tools/pg-test-cluster.sh" desk "$pgdir" "$build/tools/badge-sample-db")
BADGE_TEST_PG_DIR=$pgdir
export BADGE_TEST_PG_ADMIN BADGE_TEST_PG BADGE_TEST_PG_DIR
cd "$build"
ctest --output-on-failure --timeout 300 "$@"
"$root/tools/check-package.sh"
