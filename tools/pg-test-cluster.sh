#!/usr/bin/env bash
# A throw-away PostgreSQL cluster on loopback with password authentication and TLS (a throw-away
# certificate authority in DIR: ca.crt signed the server's certificate, other-ca.crt did not).
#   tools/pg-test-cluster.sh start DIR [--durable]
#       prints the owner's connection (BADGE_TEST_PG_ADMIN, or BADGE_TEST_PG for suites run as
#       the owner). Without --durable the server runs with fsync off: for tests, not for
#       measuring writes.
#   tools/pg-test-cluster.sh desk DIR BADGE-SAMPLE-DB
#       loads the sample tables, prepares the least-privilege desk role with tools/pg-desk-role.sh
#       and prints the desk's connection (BADGE_TEST_PG)
#   tools/pg-test-cluster.sh restart DIR      (the same port and settings)
#       The cluster sorts bytewise (no locale); its database persel_locale sorts as en_US.UTF-8
#       does, as a user's server usually is set up (tools/install-deps.sh makes that locale).
#   tools/pg-test-cluster.sh stop DIR
set -euo pipefail
# The superuser's password file, the owner's connection line and the keys: its owner's alone,
# whatever the folder allows.
umask 077
action=$1
dir=$2
here=$(cd "$(dirname "$0")" && pwd)
bin=$(printf '%s\n' /usr/lib/postgresql/*/bin | sort -V | tail -n 1)
[ -d "$bin" ] || { echo "PostgreSQL server not installed (tools/install-deps.sh installs it)" >&2; exit 1; }
as_owner() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}
random_password() {
  head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n' | head -c 16
}
make_certificates() {
  local ec=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
  local ca=(-addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign")
  openssl req -x509 "${ec[@]}" -days 30 -subj "/CN=badge test CA" "${ca[@]}" \
    -keyout "$dir/ca.key" -out "$dir/ca.crt" 2>/dev/null
  openssl req -x509 "${ec[@]}" -days 30 -subj "/CN=another CA" "${ca[@]}" \
    -keyout "$dir/other-ca.key" -out "$dir/other-ca.crt" 2>/dev/null
  openssl req "${ec[@]}" -subj "/CN=localhost" -keyout "$dir/server.key" \
    -out "$dir/server.csr" 2>/dev/null
  printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\n' >"$dir/server.ext"
  openssl x509 -req -in "$dir/server.csr" -CA "$dir/ca.crt" -CAkey "$dir/ca.key" \
    -CAcreateserial -days 30 -extfile "$dir/server.ext" -out "$dir/server.crt" 2>/dev/null
  chmod 600 "$dir/server.key"
  [ "$(id -u)" -eq 0 ] && chown postgres "$dir/server.key" "$dir/server.crt"
  return 0
}
case "$action" in
start)
  durable=no
  [ "${3:-}" = "--durable" ] && durable=yes
  mkdir -p "$dir"
  [ "$(id -u)" -eq 0 ] && chown postgres "$dir"
  password=$(random_password)
  printf '%s\n' "$password" > "$dir/pw"
  [ "$(id -u)" -eq 0 ] && chown postgres "$dir/pw"
  make_certificates
  as_owner "$bin/initdb" -D "$dir/data" -U postgres --no-locale -E UTF8 \
    -A scram-sha-256 --pwfile="$dir/pw" >"$dir/initdb.log" 2>&1
  port=$(( 20000 + RANDOM % 20000 ))
  options="-c listen_addresses=127.0.0.1 -p $port -k $dir"
  options+=" -c ssl=on -c ssl_cert_file=$dir/server.crt -c ssl_key_file=$dir/server.key"
  [ "$durable" = no ] && options+=" -c fsync=off"
  as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -o "$options" start >/dev/null
  PGPASSWORD=$password psql -h 127.0.0.1 -p "$port" -U postgres -d postgres -q \
    -c "CREATE DATABASE persel" \
    -c "CREATE DATABASE persel_locale TEMPLATE template0 LC_COLLATE 'en_US.UTF-8' LC_CTYPE 'en_US.UTF-8'" \
    >/dev/null
  owner="host=127.0.0.1 port=$port dbname=persel user=postgres password=$password"
  printf '%s\n' "$owner" > "$dir/owner"
  chmod 600 "$dir/owner"
  echo "$owner"
  ;;
desk)
  tool=${3:?usage: $0 desk DIR BADGE-SAMPLE-DB}
  owner=$(cat "$dir/owner")
  PGPASSWORD=$(cat "$dir/pw") "$tool" --postgres "$owner" --force >/dev/null
  desk_password=$(random_password)
  BADGE_DESK_PASSWORD=$desk_password "$here/pg-desk-role.sh" "$owner" badge_desk
  port=$(sed -E 's/.*port=([0-9]+).*/\1/' "$dir/owner")
  echo "host=127.0.0.1 port=$port dbname=persel user=badge_desk password=$desk_password"
  ;;
restart)
  as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -m fast restart >/dev/null
  ;;
stop)
  as_owner "$bin/pg_ctl" -D "$dir/data" -m immediate stop >/dev/null 2>&1 || true
  ;;
esac
