#!/usr/bin/env bash
# A short run of the desk load test (2 desks, 2 seconds, a small sample): it runs, prints its
# last line, and finds no card issued twice and no staff member with two open cards.
#   bench_desks_smoke.sh BENCH_DESKS sqlite|postgres
set -uo pipefail
bench=$1
engine=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
if [ "$engine" = postgres ]; then
  if [ -z "${BADGE_TEST_PG:-}" ]; then
    echo "needs BADGE_TEST_PG"
    exit 77
  fi
  admin=()
  [ -n "${BADGE_TEST_PG_ADMIN:-}" ] && admin=(--admin "$BADGE_TEST_PG_ADMIN")
  out=$("$bench" --postgres "$BADGE_TEST_PG" "${admin[@]}" --desks 2 --staff 2000 --seconds 2)
else
  out=$("$bench" --sqlite "$dir/desks.db" --desks 2 --staff 2000 --seconds 2)
fi
status=$?
printf '%s\n' "$out"
last=$(printf '%s\n' "$out" | tail -n 1)
pattern='^desks 2  registrations [1-9][0-9]*  per second [0-9.]+  p99 [0-9.]+ ms  double issues 0  two open cards 0$'
if ! [[ $last =~ $pattern ]]; then
  echo "unexpected last line (status $status): $last"
  exit 1
fi
exit "$status"
