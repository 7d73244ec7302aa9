-- What the badge desks may do in this database, and nothing more: read the staff table, read,
-- add, change and delete rows of the work-card table, and draw numbers from the sequences that
-- table's columns take their values from. No other table, no DDL, no temporary tables, no large
-- objects, no other database.
-- The rights belong to a NOLOGIN group role (setting badge.desk_group, default badge_desks);
-- each desk logs in with a role of its own (setting badge.desk_role) that is a member of that
-- group and of nothing else, so that one desk cannot end another's session. Run it as a
-- superuser connected to the database of the tables (tools/pg-desk-role.sh sets both names and
-- runs it so); it can be run again at any time and takes back whatever was granted or set by
-- hand.
DO $grants$
DECLARE
    desk text := current_setting('badge.desk_role');
    grp text := coalesce(nullif(current_setting('badge.desk_group', true), ''), 'badge_desks');
    home name := current_schema();
    homeId oid := (SELECT oid FROM pg_namespace WHERE nspname = current_schema());
    deskId oid := (SELECT oid FROM pg_roles WHERE rolname = current_setting('badge.desk_role'));
    grpId oid;
    staff regclass;
    cards regclass;
    seq regclass;
    other name;
    fn regprocedure;
BEGIN
    IF deskId IS NULL THEN
        RAISE EXCEPTION 'role "%" does not exist', desk;
    END IF;
    IF desk = grp THEN
        RAISE EXCEPTION 'the desk role and its group must be two roles ("%")', desk;
    END IF;
    IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = grp) THEN
        EXECUTE format('CREATE ROLE %I NOLOGIN', grp);
    END IF;
    grpId := (SELECT oid FROM pg_roles WHERE rolname = grp);
    EXECUTE format('ALTER ROLE %I NOLOGIN NOSUPERUSER NOCREATEDB NOCREATEROLE NOREPLICATION '
                   'NOBYPASSRLS', grp);
    IF EXISTS (SELECT 1 FROM pg_roles WHERE oid = deskId
               AND (rolsuper OR rolcreatedb OR rolcreaterole OR rolreplication OR rolbypassrls)) THEN
        RAISE EXCEPTION 'role "%" has more than a desk needs (superuser, createdb, createrole, '
                        'replication or bypassrls)', desk;
    END IF;
    IF EXISTS (SELECT 1 FROM pg_auth_members WHERE member = grpId) THEN
        RAISE EXCEPTION 'role "%" is a member of other roles and may use their rights', grp;
    END IF;
    IF EXISTS (SELECT 1 FROM pg_auth_members WHERE member = deskId AND roleid <> grpId) THEN
        RAISE EXCEPTION 'role "%" is a member of roles other than "%" and may use their rights',
                        desk, grp;
    END IF;
    -- A desk that is a group of others would let them end its sessions.
    IF EXISTS (SELECT 1 FROM pg_auth_members WHERE roleid = deskId) THEN
        RAISE EXCEPTION 'other roles are members of the desk role "%"', desk;
    END IF;
    EXECUTE format('GRANT %I TO %I', grp, desk);

    -- Settings a role gave itself with ALTER ROLE ... SET (a desk may do that to itself, and
    -- default_transaction_read_only = on would stop every write): cleared in every database.
    FOR other IN
        SELECT coalesce(d.datname, '') FROM pg_db_role_setting s
          LEFT JOIN pg_database d ON d.oid = s.setdatabase
         WHERE s.setrole IN (deskId, grpId)
    LOOP
        IF other = '' THEN
            EXECUTE format('ALTER ROLE %I RESET ALL', desk);
            EXECUTE format('ALTER ROLE %I RESET ALL', grp);
        ELSE
            EXECUTE format('ALTER ROLE %I IN DATABASE %I RESET ALL', desk, other);
            EXECUTE format('ALTER ROLE %I IN DATABASE %I RESET ALL', grp, other);
        END IF;
    END LOOP;

    SELECT c.oid INTO staff FROM pg_class c
     WHERE c.relnamespace = homeId AND lower(c.relname) = 'semployd'
       AND c.relkind IN ('r', 'p');
    SELECT c.oid INTO cards FROM pg_class c
     WHERE c.relnamespace = homeId AND lower(c.relname) = 'swrkcrdd'
       AND c.relkind IN ('r', 'p');
    IF staff IS NULL OR cards IS NULL THEN
        RAISE EXCEPTION 'schema "%" has no Semployd or no Swrkcrdd table', home;
    END IF;

    -- Start from nothing, so that running it again also takes back what was granted by hand,
    -- to the group or to the desk itself.
    EXECUTE format('REVOKE ALL ON ALL TABLES IN SCHEMA %I FROM %I, %I', home, grp, desk);
    EXECUTE format('REVOKE ALL ON ALL SEQUENCES IN SCHEMA %I FROM %I, %I', home, grp, desk);
    EXECUTE format('REVOKE ALL ON ALL FUNCTIONS IN SCHEMA %I FROM %I, %I', home, grp, desk);
    EXECUTE format('REVOKE CREATE ON SCHEMA %I FROM PUBLIC, %I, %I', home, grp, desk);
    EXECUTE format('REVOKE CREATE, TEMPORARY ON DATABASE %I FROM PUBLIC, %I, %I',
                   current_database(), grp, desk);
    EXECUTE format('REVOKE CONNECT ON DATABASE %I FROM %I', current_database(), desk);
    -- Large objects live outside every table's rights: no role of the program makes them.
    FOR fn IN
        SELECT p.oid::regprocedure FROM pg_proc p
         WHERE p.pronamespace = 'pg_catalog'::regnamespace
           AND p.proname IN ('lo_create', 'lo_creat', 'lo_import', 'lo_from_bytea', 'lo_put',
                             'lowrite', 'lo_truncate', 'lo_truncate64', 'lo_unlink')
    LOOP
        EXECUTE format('REVOKE EXECUTE ON FUNCTION %s FROM PUBLIC', fn);
    END LOOP;
    -- The other databases of the cluster: no connection and no temporary tables through
    -- PUBLIC where this role may take them (their owner's or a superuser's). Roles that need
    -- them get them by name.
    FOR other IN
        SELECT d.datname FROM pg_database d
         WHERE d.datname <> current_database() AND d.datname <> 'template0'
           AND pg_has_role(d.datdba, 'USAGE')
    LOOP
        EXECUTE format('REVOKE CONNECT, TEMPORARY ON DATABASE %I FROM PUBLIC, %I, %I',
                       other, grp, desk);
    END LOOP;

    EXECUTE format('GRANT CONNECT ON DATABASE %I TO %I', current_database(), grp);
    EXECUTE format('GRANT USAGE ON SCHEMA %I TO %I', home, grp);
    EXECUTE format('GRANT SELECT ON %s TO %I', staff, grp);
    EXECUTE format('GRANT SELECT, INSERT, UPDATE, DELETE ON %s TO %I', cards, grp);
    -- Sequences owned by the work-card table's columns (serial, identity) and those its column
    -- defaults call.
    FOR seq IN
        SELECT d.objid::regclass FROM pg_depend d JOIN pg_class s ON s.oid = d.objid
         WHERE d.classid = 'pg_class'::regclass AND d.refclassid = 'pg_class'::regclass
           AND d.refobjid = cards AND d.deptype IN ('a', 'i') AND s.relkind = 'S'
        UNION
        SELECT d.refobjid::regclass FROM pg_attrdef a
          JOIN pg_depend d ON d.classid = 'pg_attrdef'::regclass AND d.objid = a.oid
          JOIN pg_class s ON s.oid = d.refobjid
         WHERE a.adrelid = cards AND s.relkind = 'S'
    LOOP
        EXECUTE format('GRANT USAGE ON SEQUENCE %s TO %I', seq, grp);
    END LOOP;
END
$grants$;
