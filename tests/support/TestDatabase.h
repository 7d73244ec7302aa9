#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantList>

#include <memory>

// A throw-away human-resources database with the sample rows, and an engine configuration
// naming it as PERSEL, in a temporary folder that also serves as the user's configuration
// home. The engine is SQLite, or PostgreSQL when BADGE_TEST_ENGINE=postgres: the program connects
// as BADGE_TEST_PG ("host=.. port=.. dbname=.. user=.. password=.."), the desks' role; the
// tables are made and loaded, and the tests' own statements run, as BADGE_TEST_PG_ADMIN (the
// tables' owner; BADGE_TEST_PG when it is not set). BADGE_TEST_PG_DATABASE, when set, replaces
// the database name in both (the same server, a database with a linguistic collation).
class TestDatabase
{
public:
    enum class Engine { Sqlite, Postgres };

    static Engine engineUnderTest();
    static QString engineName();

    // Builds the database and points the engine configuration at it.
    explicit TestDatabase(bool withAlias = true);
    ~TestDatabase();

    Engine engine() const { return m_engine; }
    QString folder() const { return m_dir.path(); }
    QString configFile() const;
    QString sqliteFile() const;

    // Runs SQL straight on the database as the owner, outside the engine under test.
    void exec(const QString& sql) const;
    QString scalar(const QString& sql) const;
    // The first column of every row, in the order the statement gives; values bound to its "?".
    QStringList column(const QString& sql, const QVariantList& values = {}) const;
    // The owner's connection, by its name in QSqlDatabase.
    const QString& connectionName() const { return m_connection; }
    // Opens the owner's connection again, after the server was restarted.
    void reopen() const;

    void writeConfig(const QString& passwordLine, bool withAlias,
                     const QString& extraAliasLines = {});
    // PostgreSQL: the program's alias names this port of loopback instead of the server's
    // (a relay in front of it), with the given extra alias lines.
    void routeThrough(quint16 port, const QString& extraAliasLines = {});

private:
    QString openDirect() const;

    Engine m_engine;
    QTemporaryDir m_dir;
    QString m_connection;
    QString m_savedConfigEnv;
    QString m_savedHomeEnv;
    QString m_portOverride;
};

// PostgreSQL parameters of the test server: the program's (BADGE_TEST_PG) and the owner's.
QString testPgParam(const QString& name);
QString testPgAdminParam(const QString& name);
