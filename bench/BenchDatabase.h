#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// The database a benchmark runs on: a SQLite file, or a PostgreSQL server where the program
// connects as CONNINFO (the desks' role) and the sample is built as the owner's ADMIN
// connection (CONNINFO itself when none is given).
namespace bench
{

struct Target {
    bool postgres = false;
    QString sqliteFile; // SQLite
    QString conninfo;   // PostgreSQL: "host=.. port=.. dbname=.. user=.. password=.."
    QString adminInfo;  // PostgreSQL, may be empty
    QString database;   // PostgreSQL: the database actually used

    QString param(const QString& name) const;
    QString adminParam(const QString& name) const;
    QString engineName() const
    {
        return postgres ? QStringLiteral("PostgreSQL") : QStringLiteral("SQLite");
    }
};

// Takes --postgres CONNINFO [--admin CONNINFO] or --sqlite FILE out of the arguments; SQLite in
// /tmp/badge-bench-STAFF.db when neither is given. False with a message on a bad option.
bool takeTarget(QStringList& args, Target& target);

// Makes sure the target holds the big sample with `staff` staff members and points it there.
// SQLite: a missing file is built; a file with another number of staff is refused. PostgreSQL:
// the sample lives in the database DBNAME_STAFF, built once by the owner (a CREATEDB role) and
// given to the desks' role with the grants of tools/desk-grants.sql.
bool ensureSample(Target& target, int staff);

// ensureSample, then useEngineConfig with no extra alias lines: the engine runs on that sample.
bool useSample(Target& target, int staff, const QString& configDir);

// A connection of our own through the same driver as the engine's, as the desks' role.
QSqlDatabase openDirect(const Target& target, const QString& name);

// PostgreSQL: a connection to the sample's database as its owner (the desks' role when no
// --admin was given).
QSqlDatabase openAsOwner(const Target& target, const QString& name);

// Writes an engine configuration naming the target as alias PERSEL and points the engine at
// it (BADGE_ENGINE_CONFIG, XDG_CONFIG_HOME inside dir).
void useEngineConfig(const Target& target, const QString& dir, const QString& extraAliasLines = {});

// SQLite statements as PostgreSQL runs them on the sample: the work-card table's row identity
// is its key WrkCrdID (still read as "rowid"), and a write transaction is a plain BEGIN.
QString sql(const Target& target, QString text);
QString rowIdField(const Target& target);

} // namespace bench
