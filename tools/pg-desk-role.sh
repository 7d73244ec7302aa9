#!/usr/bin/env bash
# Prepares a PostgreSQL database for the badge desks: a login role that can only read Semployd
# and read, add, change and delete Swrkcrdd (tools/desk-grants.sql), not a superuser, no DDL.
#   BADGE_DESK_PASSWORD=... tools/pg-desk-role.sh "SUPERUSER-CONNINFO" [ROLE]
# SUPERUSER-CONNINFO connects as a superuser to the database that holds the tables (a libpq
# connection string; its password may come from PGPASSWORD or ~/.pgpass): only a superuser may
# set the role's NOSUPERUSER, NOREPLICATION and NOBYPASSRLS and turn statement logging off, and
# an owner who is not one is refused. ROLE defaults to badge_desk.
# The role is created when missing; BADGE_DESK_PASSWORD sets its password (needed when the role
# is new). Running it again re-applies the grants, taking back anything granted by hand.
set -euo pipefail
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: BADGE_DESK_PASSWORD=... $0 \"host=H port=P dbname=D user=SUPERUSER\" [ROLE]" >&2
  exit 2
fi
owner=$1
role=${2:-badge_desk}
here=$(cd "$(dirname "$0")" && pwd)
export BADGE_DESK_ROLE=$role
export BADGE_DESK_PASSWORD=${BADGE_DESK_PASSWORD:-}
export BADGE_DESK_GRANTS=$here/desk-grants.sql

# The role, its password and the grants file reach psql through the environment and are quoted
# by psql, so that no password shows in a command line.
psql "$owner" -X -q -v ON_ERROR_STOP=1 <<'EOF'
\getenv desk BADGE_DESK_ROLE
\getenv grants BADGE_DESK_GRANTS
\getenv pw BADGE_DESK_PASSWORD
SELECT NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = :'desk') AS desk_missing,
       :'pw' <> '' AS desk_password \gset
\if :desk_missing
  \if :desk_password
    CREATE ROLE :"desk" LOGIN;
  \else
    DO $$ BEGIN RAISE EXCEPTION 'the role is new: give its password in BADGE_DESK_PASSWORD'; END $$;
  \endif
\endif
ALTER ROLE :"desk" LOGIN NOSUPERUSER NOCREATEDB NOCREATEROLE NOREPLICATION NOBYPASSRLS INHERIT;
\if :desk_password
  -- The statement holds the password: keep it out of the server log whatever logging is on.
  SET log_statement = 'none';
  SET log_min_duration_statement = -1;
  SET log_min_error_statement = 'panic';
  ALTER ROLE :"desk" PASSWORD :'pw';
  RESET log_statement;
  RESET log_min_duration_statement;
  RESET log_min_error_statement;
\endif
SELECT set_config('badge.desk_role', :'desk', false) \gset ignored_
\i :grants
EOF
