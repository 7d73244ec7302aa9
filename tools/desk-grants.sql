-- What the badge desks' role may do in this database, and nothing more: read the staff table,
-- read, add, change and delete rows of the work-card table, and draw numbers from the sequences
-- that table's columns take their values from. No other table, no DDL, no temporary tables.
-- The role is named by the setting badge.desk_role (tools/pg-desk-role.sh sets it and runs this
-- as a superuser; by hand the owner of the tables and of the database may run it too). It can be
-- run again at any time.
DO $grants$
DECLARE
    desk text := current_setting('badge.desk_role');
    home name := current_schema();
    homeId oid := (SELECT oid FROM pg_namespace WHERE nspname = current_schema());
    deskId oid := (SELECT oid FROM pg_roles WHERE rolname = current_setting('badge.desk_role'));
    staff regclass;
    cards regclass;
    seq regclass;
BEGIN
    IF deskId IS NULL THEN
        RAISE EXCEPTION 'role "%" does not exist', desk;
    END IF;
    IF EXISTS (SELECT 1 FROM pg_roles WHERE oid = deskId
               AND (rolsuper OR rolcreatedb OR rolcreaterole OR rolreplication OR rolbypassrls)) THEN
        RAISE EXCEPTION 'role "%" has more than a desk needs (superuser, createdb, createrole, '
                        'replication or bypassrls)', desk;
    END IF;
    IF EXISTS (SELECT 1 FROM pg_auth_members WHERE member = deskId) THEN
        RAISE EXCEPTION 'role "%" is a member of other roles and may use their rights', desk;
    END IF;

    SELECT c.oid INTO staff FROM pg_class c
     WHERE c.relnamespace = homeId AND lower(c.relname) = 'semployd'
       AND c.relkind IN ('r', 'p');
    SELECT c.oid INTO cards FROM pg_class c
     WHERE c.relnamespace = homeId AND lower(c.relname) = 'swrkcrdd'
       AND c.relkind IN ('r', 'p');
    IF staff IS NULL OR cards IS NULL THEN
        RAISE EXCEPTION 'schema "%" has no Semployd or no Swrkcrdd table', home;
    END IF;

    -- Start from nothing, so that running it again also takes back what was granted by hand.
    EXECUTE format('REVOKE ALL ON ALL TABLES IN SCHEMA %I FROM %I', home, desk);
    EXECUTE format('REVOKE ALL ON ALL SEQUENCES IN SCHEMA %I FROM %I', home, desk);
    EXECUTE format('REVOKE ALL ON ALL FUNCTIONS IN SCHEMA %I FROM %I', home, desk);
    EXECUTE format('REVOKE CREATE ON SCHEMA %I FROM PUBLIC, %I', home, desk);
    EXECUTE format('REVOKE CREATE, TEMPORARY ON DATABASE %I FROM PUBLIC, %I',
                   current_database(), desk);

    EXECUTE format('GRANT CONNECT ON DATABASE %I TO %I', current_database(), desk);
    EXECUTE format('GRANT USAGE ON SCHEMA %I TO %I', home, desk);
    EXECUTE format('GRANT SELECT ON %s TO %I', staff, desk);
    EXECUTE format('GRANT SELECT, INSERT, UPDATE, DELETE ON %s TO %I', cards, desk);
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
        EXECUTE format('GRANT USAGE ON SEQUENCE %s TO %I', seq, desk);
    END LOOP;
END
$grants$;
