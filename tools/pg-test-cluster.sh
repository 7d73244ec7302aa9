#!/usr/bin/env bash
# Starts a throw-away PostgreSQL cluster on loopback with password authentication.
#   tools/pg-test-cluster.sh start DIR   prints the BADGE_TEST_PG value for the tests
# The cluster sorts bytewise (no locale); its database persel_locale sorts as en_US.UTF-8 does,
# as a user's server usually is set up (needs that locale: tools/install-deps.sh makes it).
#   tools/pg-test-cluster.sh stop DIR
set -euo pipefail
action=$1
dir=$2
bin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)
as_owner() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}
case "$action" in
start)
  mkdir -p "$dir"
  [ "$(id -u)" -eq 0 ] && chown postgres "$dir"
  password=$(head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n' | head -c 16)
  printf '%s\n' "$password" > "$dir/pw"
  [ "$(id -u)" -eq 0 ] && chown postgres "$dir/pw"
  as_owner "$bin/initdb" -D "$dir/data" -U postgres --no-locale -E UTF8 \
    -A scram-sha-256 --pwfile="$dir/pw" >"$dir/initdb.log" 2>&1
  port=$(( 20000 + RANDOM % 20000 ))
  as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w \
    -o "-c listen_addresses=127.0.0.1 -p $port -k $dir -c fsync=off" start >/dev/null
  PGPASSWORD=$password psql -h 127.0.0.1 -p "$port" -U postgres -d postgres -q \
    -c "CREATE DATABASE persel" \
    -c "CREATE DATABASE persel_locale TEMPLATE template0 LC_COLLATE 'en_US.UTF-8' LC_CTYPE 'en_US.UTF-8'" \
    >/dev/null
  echo "host=127.0.0.1 port=$port dbname=persel user=postgres password=$password"
  ;;
stop)
  as_owner "$bin/pg_ctl" -D "$dir/data" -m immediate stop >/dev/null 2>&1 || true
  ;;
esac
