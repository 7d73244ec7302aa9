#!/usr/bin/env bash
# Prepares a PostgreSQL database for the badge desks: a NOLOGIN group role that can only read
# Semployd and read, add, change and delete Swrkcrdd (tools/desk-grants.sql), and one login role
# per desk (or per group of desks) that is a member of that group and of nothing else: not a
# superuser, no DDL, and unable to end another desk's session.
#   BADGE_DESK_PASSWORD=... tools/pg-desk-role.sh "SUPERUSER-CONNINFO" [ROLE [GROUP]]
# SUPERUSER-CONNINFO connects as a superuser to the database that holds the tables (a libpq
# connection string; its password may come from PGPASSWORD or ~/.pgpass): only a superuser may
# set the role's NOSUPERUSER, NOREPLICATION and NOBYPASSRLS and turn statement logging off.
# ROLE defaults to badge_desk, GROUP to badge_desks. The role is created when missing;
# BADGE_DESK_PASSWORD sets its password (needed when the role is new). Running it again
# re-applies the grants, taking back anything granted or set by hand (ALTER ROLE ... SET
# included).
set -euo pipefail
if [ $# -lt 1 ] || [ $# -gt 3 ]; then
  echo "usage: BADGE_DESK_PASSWORD=... $0 \"host=H port=P dbname=D user=SUPERUSER\" [ROLE [GROUP]]" >&2
  exit 2
fi
owner=$1
role=${2:-badge_desk}
group=${3:-badge_desks}
here=$(cd "$(dirname "$0")" && pwd)
export BADGE_DESK_ROLE=$role
export BADGE_DESK_GROUP=$group
export BADGE_DESK_PASSWORD=${BADGE_DESK_PASSWORD:-}
export BADGE_DESK_GRANTS=$here/desk-grants.sql
# Whether a password is given is decided here, so that no statement but the one that sets it
# ever carries it.
if [ -n "$BADGE_DESK_PASSWORD" ]; then
  export BADGE_DESK_HAS_PASSWORD=true
else
  export BADGE_DESK_HAS_PASSWORD=false
fi

# The role, its password and the grants file reach psql through the environment and are quoted
# by psql, so that no password shows in a command line.
psql "$owner" -X -q -v ON_ERROR_STOP=1 <<'EOF_SQL'
\getenv desk BADGE_DESK_ROLE
\getenv grp BADGE_DESK_GROUP
\getenv grants BADGE_DESK_GRANTS
\getenv has_pw BADGE_DESK_HAS_PASSWORD
SELECT NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = :'desk') AS desk_missing \gset
\if :desk_missing
  \if :has_pw
    CREATE ROLE :"desk" LOGIN;
  \else
    DO $$ BEGIN RAISE EXCEPTION 'the role is new: give its password in BADGE_DESK_PASSWORD'; END $$;
  \endif
\endif
ALTER ROLE :"desk" LOGIN NOSUPERUSER NOCREATEDB NOCREATEROLE NOREPLICATION NOBYPASSRLS INHERIT;
\if :has_pw
  -- The statement holds the password: keep it out of the server log whatever logging is on,
  -- and out of pg_stat_statements, which keeps utility statements' text when it is loaded
  -- (when it is not, the SET only makes a placeholder setting).
  SET pg_stat_statements.track_utility = off;
  SET log_statement = 'none';
  SET log_min_duration_statement = -1;
  SET log_min_error_statement = 'panic';
  SET log_duration = off;
  \getenv pw BADGE_DESK_PASSWORD
  ALTER ROLE :"desk" PASSWORD :'pw';
  \unset pw
  RESET log_statement;
  RESET log_min_duration_statement;
  RESET log_min_error_statement;
  RESET log_duration;
  RESET pg_stat_statements.track_utility;
\endif
SELECT set_config('badge.desk_role', :'desk', false),
       set_config('badge.desk_group', :'grp', false) \gset ignored_
\i :grants
EOF_SQL
