/*
 * Prepares and opens the sample database a benchmark measures, on SQLite or PostgreSQL.
 * ensureSample settles the target's sqliteFile or database field, which openDirect, openAsOwner
 * and useEngineConfig read afterwards, so it has to run before them. A sample is built under a
 * temporary name and renamed at the end; a later run that finds the final name reuses it.
 * useEngineConfig then passes the same target to the engine through a file and environment
 * variables, while sql rewrites SQLite statements for the PostgreSQL sample.
 */
#include "BenchDatabase.h"

#include "data/BadgeSchema.h"
#include "tools/SampleDatabase.h"

#include <QFile>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include <cstdio>

namespace bench
{

namespace
{

// Splits at spaces alone, so a value cannot contain one. Taking everything after the first equals
// sign keeps later ones: "user=a=b" gives "a=b". An absent name gives an empty string.
QString conninfoParam(const QString& conninfo, const QString& name)
{
    for (const QString& part : conninfo.split(u' ', Qt::SkipEmptyParts)) {
        if (part.section(u'=', 0, 0) == name)
            return part.section(u'=', 1);
    }
    return {};
}

// Qt wants connection options separated by semicolons: "sslmode=require sslrootcert=/ca.pem"
// becomes "sslmode=require;sslrootcert=/ca.pem". With neither present the result is empty.
QString sslOptions(const QString& conninfo)
{
    QStringList options;
    for (const char* key : {"sslmode", "sslrootcert"}) {
        const QString value = conninfoParam(conninfo, QString::fromLatin1(key));
        if (!value.isEmpty())
            options << QString::fromLatin1(key) + u'=' + value;
    }
    return options.join(u';');
}

// The database is a separate argument because the one in conninfo is often not the one wanted: the
// sample and its building name are derived. A failed open is printed and the closed connection
// returned, so callers that depend on it test isOpen.
QSqlDatabase openPostgres(const QString& conninfo, const QString& database, const QString& name)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
    db.setHostName(conninfoParam(conninfo, QStringLiteral("host")));
    db.setPort(conninfoParam(conninfo, QStringLiteral("port")).toInt());
    db.setDatabaseName(database);
    db.setUserName(conninfoParam(conninfo, QStringLiteral("user")));
    QString password = conninfoParam(conninfo, QStringLiteral("password"));
    // A conninfo without a password falls back on the PGPASSWORD environment variable.
    if (password.isEmpty())
        password = qEnvironmentVariable("PGPASSWORD");
    db.setPassword(password);
    db.setConnectOptions(sslOptions(conninfo));
    if (!db.open())
        std::fprintf(stderr, "cannot connect to %s: %s\n", qPrintable(database),
                     qPrintable(db.lastError().text()));
    return db;
}

// Qt wants no handle left on a connection when it is removed, so the inner block lets this one go
// first. Callers likewise end the scope of their own QSqlDatabase and QSqlQuery objects before
// calling. The false argument fetches the connection without opening it.
void closeConnection(const QString& name)
{
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

bool run(QSqlDatabase& db, const QString& statement)
{
    QSqlQuery q(db);
    if (q.exec(statement))
        return true;
    std::fprintf(stderr, "%s: %s\n", qPrintable(statement), qPrintable(q.lastError().text()));
    return false;
}

bool ensureSqlite(Target& target, int staff)
{
    // The default name carries the size, so each sample size has its own file: 10000 staff gives
    // /tmp/badge-bench-10000.db.
    if (target.sqliteFile.isEmpty())
        target.sqliteFile = QStringLiteral("/tmp/badge-bench-%1.db").arg(staff);
    const QString file = target.sqliteFile;
    if (QFile::exists(file)) {
        // Stays -1 when the file cannot be opened or has no readable staff table, so such a file
        // is refused just like one with another count.
        int held = -1;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "check");
            db.setDatabaseName(file);
            QSqlQuery count(db);
            if (db.open() &&
                count.exec(QStringLiteral("SELECT COUNT(*) FROM %1").arg(BadgeSchema::Semployd)) &&
                count.next())
                held = count.value(0).toInt();
        }
        closeConnection(QStringLiteral("check"));
        if (held != staff) {
            std::fprintf(stderr, "%s holds %d staff, not %d: name another file or remove it\n",
                         qPrintable(file), held, staff);
            return false;
        }
        return true;
    }
    std::printf("building %s (%d staff) ...\n", qPrintable(file), staff);
    std::fflush(stdout);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "build");
        // Clears what an interrupted build may have left under the temporary name.
        QFile::remove(file + ".tmp");
        db.setDatabaseName(file + ".tmp");
        db.open();
        sample::build(db, sample::Engine::Sqlite, {staff, 5});
    }
    closeConnection(QStringLiteral("build"));
    // Reached only after the build has returned and its connection is closed; until then the final
    // name does not exist, and the next run would build again.
    return QFile::rename(file + ".tmp", file);
}

bool ensurePostgres(Target& target, int staff)
{
    // A dbname of badge with 10000 staff gives badge_10000. The field is set before anything can
    // fail and is what the later connections use.
    target.database = target.param(QStringLiteral("dbname")) + QStringLiteral("_%1").arg(staff);
    const QString admin = target.adminInfo.isEmpty() ? target.conninfo : target.adminInfo;
    bool ok = true;
    {
        // Connects to the admin conninfo's own database, since PostgreSQL cannot drop or rename
        // the database that the session itself is using.
        QSqlDatabase server =
            openPostgres(admin, conninfoParam(admin, QStringLiteral("dbname")), "admin");
        if (!server.isOpen())
            return false;
        QSqlQuery exists(server);
        exists.prepare(QStringLiteral("SELECT 1 FROM pg_database WHERE datname = ?"));
        exists.addBindValue(target.database);
        if (!exists.exec()) {
            std::fprintf(stderr, "%s\n", qPrintable(exists.lastError().text()));
            return false;
        }
        // Database and role names cannot be bound as parameters in these statements, so the driver
        // quotes them as identifiers; quoting also keeps capital letters, which PostgreSQL would
        // otherwise fold to lower case.
        const auto quoted = [&](const QString& name) {
            return server.driver()->escapeIdentifier(name, QSqlDriver::TableName);
        };
        if (!exists.next()) {
            // Built under another name and renamed when complete, so that a database of this
            // name always holds the whole sample.
            const QString building = target.database + QStringLiteral("_building");
            std::printf("building PostgreSQL database %s (%d staff) ...\n",
                        qPrintable(target.database), staff);
            std::fflush(stdout);
            // Two separate calls, because PostgreSQL refuses both statements inside a transaction
            // block, and several statements sent in one string count as one. The drop clears a
            // build that was broken off earlier.
            ok = run(server, "DROP DATABASE IF EXISTS " + quoted(building)) &&
                 run(server, "CREATE DATABASE " + quoted(building));
            if (ok) {
                {
                    QSqlDatabase db = openPostgres(admin, building, "build");
                    ok = db.isOpen();
                    // An exception is turned into a false result here, so that control still
                    // reaches the closing of both connections.
                    try {
                        if (ok)
                            sample::build(db, sample::Engine::Postgres, {staff, 5});
                        const QString desk = target.param(QStringLiteral("user"));
                        // A desk role that is also the building role owns the tables already and
                        // needs no grants.
                        if (ok && desk != conninfoParam(admin, QStringLiteral("user")))
                            sample::grantDesk(db, desk);
                    } catch (const std::exception& error) {
                        std::fprintf(stderr, "%s\n", error.what());
                        ok = false;
                    }
                }
                // Has to come before the rename: PostgreSQL refuses to rename a database while
                // another session is connected to it.
                closeConnection(QStringLiteral("build"));
            }
            ok = ok && run(server, "ALTER DATABASE " + quoted(building) + " RENAME TO " +
                                       quoted(target.database));
        } else {
            // Built earlier: tools/pg-desk-role.sh, run since, takes CONNECT on the cluster's
            // other databases from everyone; the desk gets it back on this one alone.
            const QString desk = target.param(QStringLiteral("user"));
            if (!desk.isEmpty() && desk != conninfoParam(admin, QStringLiteral("user")))
                ok = run(server, "GRANT CONNECT ON DATABASE " + quoted(target.database) + " TO " +
                                     quoted(desk));
        }
    }
    closeConnection(QStringLiteral("admin"));
    return ok;
}

} // namespace

QString Target::param(const QString& name) const
{
    return conninfoParam(conninfo, name);
}

QString Target::adminParam(const QString& name) const
{
    return conninfoParam(adminInfo.isEmpty() ? conninfo : adminInfo, name);
}

bool takeTarget(QStringList& args, Target& target)
{
    for (const QString option : {"--postgres", "--admin", "--sqlite"}) {
        const qsizetype at = args.indexOf(option);
        if (at < 0)
            continue;
        if (at + 1 >= args.size()) {
            std::fprintf(stderr, "%s needs a value\n", qPrintable(option));
            return false;
        }
        // The value goes first, while the option's index still holds: "--sqlite a.db 500" leaves
        // just "500" for the caller to read as a size.
        const QString value = args.takeAt(at + 1);
        args.removeAt(at);
        if (option == u"--postgres") {
            target.postgres = true;
            target.conninfo = value;
        } else if (option == u"--admin") {
            target.adminInfo = value;
        } else {
            target.sqliteFile = value;
        }
    }
    if (target.postgres && !target.sqliteFile.isEmpty()) {
        std::fprintf(stderr, "give --postgres or --sqlite, not both\n");
        return false;
    }
    return true;
}

bool ensureSample(Target& target, int staff)
{
    return target.postgres ? ensurePostgres(target, staff) : ensureSqlite(target, staff);
}

// The caller chooses the connection name and has to remove it from Qt's registry after its last
// handle is gone.
QSqlDatabase openDirect(const Target& target, const QString& name)
{
    if (target.postgres)
        return openPostgres(target.conninfo, target.database, name);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(target.sqliteFile);
    db.open();
    return db;
}

// Only the role and server come from the owner's conninfo; the database is the sample's, not the
// dbname written there.
QSqlDatabase openAsOwner(const Target& target, const QString& name)
{
    return openPostgres(target.adminInfo.isEmpty() ? target.conninfo : target.adminInfo,
                        target.database, name);
}

void useEngineConfig(const Target& target, const QString& dir, const QString& extraAliasLines)
{
    QString text;
    if (target.postgres) {
        text = "[engine]\npassword = " + target.param("password") +
               "\n[alias PERSEL]\ndriver = POSTGRESQL\nhost = " + target.param("host") +
               "\nport = " + target.param("port") + "\ndatabase = " + target.database +
               "\nuser = " + target.param("user") + "\n";
        // These lines are written only when given, so an absent option leaves no empty setting in
        // the file.
        for (const char* key : {"sslmode", "sslrootcert"}) {
            if (!target.param(key).isEmpty())
                text += QString::fromLatin1(key) + " = " + target.param(key) + "\n";
        }
    } else {
        text = "[engine]\npassword = BENCH001\n[alias PERSEL]\ndriver = SQLITE\ndatabase = " +
               target.sqliteFile + "\n";
    }
    // Appended last, so the extra lines continue the PERSEL section unless they open a section of
    // their own.
    text += extraAliasLines;
    const QString conf = dir + QStringLiteral("/engine.conf");
    QFile out(conf);
    out.open(QIODevice::WriteOnly | QIODevice::Truncate);
    out.write(text.toUtf8());
    out.close();
    out.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    // Both variables change this process's environment, so this has to happen before the engine
    // looks for its configuration.
    qputenv("BADGE_ENGINE_CONFIG", conf.toUtf8());
    qputenv("XDG_CONFIG_HOME", (dir + QStringLiteral("/home")).toUtf8());
}

bool useSample(Target& target, int staff, const QString& configDir)
{
    if (!ensureSample(target, staff))
        return false;
    useEngineConfig(target, configDir);
    return true;
}

QString sql(const Target& target, QString text)
{
    if (!target.postgres)
        return text;
    // The order of the replacements matters. "SELECT *, rowid" first becomes "SELECT *, WrkCrdID"
    // and then "SELECT *, WrkCrdID AS rowid"; with the alias added first, this pattern would
    // overwrite it too. A rowid in a WHERE or ORDER BY clause gets the key's name without an
    // alias. The word boundaries leave longer names containing rowid alone.
    static const QRegularExpression rowid(QStringLiteral("\\browid\\b"));
    text.replace(rowid, QStringLiteral("WrkCrdID"));
    text.replace(QStringLiteral("*, WrkCrdID"), QStringLiteral("*, WrkCrdID AS rowid"));
    text.replace(QStringLiteral("RETURNING WrkCrdID"),
                 QStringLiteral("RETURNING WrkCrdID AS rowid"));
    text.replace(QStringLiteral("BEGIN IMMEDIATE"), QStringLiteral("BEGIN"));
    return text;
}

QString rowIdField(const Target& target)
{
    return target.postgres ? QStringLiteral("WrkCrdID") : QStringLiteral("rowid");
}

} // namespace bench
