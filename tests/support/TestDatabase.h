#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>

// A throw-away human-resources database with the sample rows, and an engine configuration
// naming it as PERSEL, in a temporary folder that also serves as the user's configuration
// home. The engine is SQLite, or PostgreSQL when BADGE_TEST_ENGINE=postgres (the server named by
// BADGE_TEST_PG: "host=.. port=.. dbname=.. user=.. password=..", the database name replaced by
// BADGE_TEST_PG_DATABASE when that is set).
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

    // Runs SQL straight on the database, outside the engine under test.
    void exec(const QString& sql) const;
    QString scalar(const QString& sql) const;

    void writeConfig(const QString& passwordLine, bool withAlias,
                     const QString& extraAliasLines = {});

private:
    QString openDirect() const;

    Engine m_engine;
    QTemporaryDir m_dir;
    QString m_connection;
    QString m_savedConfigEnv;
    QString m_savedHomeEnv;
};

// PostgreSQL parameters of the test server, parsed from BADGE_TEST_PG.
QString testPgParam(const QString& name);
