/*
 * Sets up a throw-away database for one test and points the program's configuration at it. The
 * constructor saves two environment variables and redirects them into the temporary folder, then
 * opens a direct connection, fills it with the sample tables and writes the engine configuration.
 * The statement helpers find that connection again by the name kept in m_connection, and the
 * destructor closes it and puts the variables back. Those variables belong to the whole process,
 * so instances whose lives overlap must be destroyed in reverse order of construction.
 */
#include "support/TestDatabase.h"

#include "support/FileAccess.h"
#include "tools/SampleDatabase.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include <stdexcept>

namespace
{
// Numbers the direct connections: addDatabase with a name already in use would replace the earlier
// connection, so each instance needs its own.
int g_counter = 0;
}

namespace
{
// Reads one value from a "name=value name=value" text. It splits on spaces and knows no quoting,
// so a value cannot hold a space. A name that is not there gives a null string.
QString conninfoParam(const QString& conninfo, const QString& name)
{
    // The same server, another database (one with a linguistic collation).
    if (name == u"dbname" && !qEnvironmentVariable("BADGE_TEST_PG_DATABASE").isEmpty())
        return qEnvironmentVariable("BADGE_TEST_PG_DATABASE");
    for (const QString& part : conninfo.split(u' ', Qt::SkipEmptyParts)) {
        // The name ends at the first equals sign and the value is all that follows it, so
        // "password=a=b" gives "a=b".
        if (part.section(u'=', 0, 0) == name)
            return part.section(u'=', 1);
    }
    return {};
}
} // namespace

QString testPgParam(const QString& name)
{
    return conninfoParam(qEnvironmentVariable("BADGE_TEST_PG"), name);
}

QString testPgAdminParam(const QString& name)
{
    const QString admin = qEnvironmentVariable("BADGE_TEST_PG_ADMIN");
    // The choice is between whole strings, not single parameters: once BADGE_TEST_PG_ADMIN is set,
    // a name it lacks comes back empty and is not looked up in BADGE_TEST_PG.
    return admin.isEmpty() ? testPgParam(name) : conninfoParam(admin, name);
}

TestDatabase::Engine TestDatabase::engineUnderTest()
{
    // Any value but exactly "postgres", an unset variable included, selects SQLite.
    return qEnvironmentVariable("BADGE_TEST_ENGINE") == u"postgres" ? Engine::Postgres
                                                                    : Engine::Sqlite;
}

QString TestDatabase::engineName()
{
    return engineUnderTest() == Engine::Postgres ? QStringLiteral("postgres")
                                                 : QStringLiteral("sqlite");
}

TestDatabase::TestDatabase(bool withAlias) : m_engine(engineUnderTest())
{
    if (m_engine == Engine::Postgres && qEnvironmentVariable("BADGE_TEST_PG").isEmpty())
        throw std::runtime_error("BADGE_TEST_ENGINE=postgres needs BADGE_TEST_PG");
    m_savedConfigEnv = qEnvironmentVariable("BADGE_ENGINE_CONFIG");
    m_savedHomeEnv = qEnvironmentVariable("XDG_CONFIG_HOME");
    qputenv("BADGE_ENGINE_CONFIG", configFile().toUtf8());
    qputenv("XDG_CONFIG_HOME", (folder() + "/home-config").toUtf8());

    m_connection = QStringLiteral("test-direct-%1").arg(++g_counter);
    QSqlDatabase db = QSqlDatabase::addDatabase(
        m_engine == Engine::Sqlite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL"),
        m_connection);
    if (m_engine == Engine::Sqlite) {
        db.setDatabaseName(sqliteFile());
    } else {
        db.setHostName(testPgAdminParam("host"));
        db.setPort(testPgAdminParam("port").toInt());
        db.setDatabaseName(testPgAdminParam("dbname"));
        db.setUserName(testPgAdminParam("user"));
        db.setPassword(testPgAdminParam("password"));
    }
    if (!db.open())
        throw std::runtime_error(db.lastError().text().toStdString());
    sample::build(
        db, m_engine == Engine::Sqlite ? sample::Engine::Sqlite : sample::Engine::Postgres, {});
    // The tables are new: the desk role gets its rights on them again.
    if (m_engine == Engine::Postgres && testPgParam("user") != testPgAdminParam("user"))
        sample::grantDesk(db, testPgParam("user"));
    writeConfig(m_engine == Engine::Postgres ? "password = " + testPgParam("password")
                                             : QStringLiteral("password = ABCD1234"),
                withAlias);
}

TestDatabase::~TestDatabase()
{
    {
        // The handle lives in its own block because removeDatabase must not run while a
        // QSqlDatabase copy of the connection still exists. The false keeps the lookup from
        // opening a closed connection.
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
    qputenv("BADGE_ENGINE_CONFIG", m_savedConfigEnv.toUtf8());
    qputenv("XDG_CONFIG_HOME", m_savedHomeEnv.toUtf8());
}

QString TestDatabase::configFile() const
{
    return m_dir.path() + "/engine.conf";
}

QString TestDatabase::sqliteFile() const
{
    return m_dir.path() + "/persel.db";
}

// Rewrites the whole file on each call. The extra lines belong to the alias section and are
// dropped when withAlias is false.
void TestDatabase::writeConfig(const QString& passwordLine, bool withAlias,
                               const QString& extraAliasLines)
{
    QString text = "[engine]\n" + passwordLine + "\n";
    if (withAlias) {
        text += "[alias PERSEL]\n";
        if (m_engine == Engine::Sqlite) {
            text += "driver = SQLITE\ndatabase = " + sqliteFile() + "\n";
        } else {
            // An override set by routeThrough stays in force for later calls too; the host still
            // comes from BADGE_TEST_PG.
            const QString port = m_portOverride.isEmpty() ? testPgParam("port") : m_portOverride;
            text += "driver = POSTGRESQL\nhost = " + testPgParam("host") + "\nport = " + port +
                    "\ndatabase = " + testPgParam("dbname") + "\nuser = " + testPgParam("user") +
                    "\n";
        }
        text += extraAliasLines;
    }
    QFile out(configFile());
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write the engine configuration");
    out.write(text.toUtf8());
    // Closing flushes the text before the file's access is narrowed.
    out.close();
    if (!makeOwnerOnly(configFile()))
        throw std::runtime_error("cannot make the engine configuration its owner's alone");
}

void TestDatabase::routeThrough(quint16 port, const QString& extraAliasLines)
{
    m_portOverride = QString::number(port);
    writeConfig("password = " + testPgParam("password"), true, extraAliasLines);
}

void TestDatabase::exec(const QString& sql) const
{
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    if (!q.exec(sql))
        throw std::runtime_error((sql + ": " + q.lastError().text()).toStdString());
}

QString TestDatabase::scalar(const QString& sql) const
{
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    if (!q.exec(sql))
        throw std::runtime_error((sql + ": " + q.lastError().text()).toStdString());
    // No row gives a null string, so a caller cannot tell it from a NULL in the first column by
    // the text alone.
    return q.next() ? q.value(0).toString() : QString();
}

QStringList TestDatabase::column(const QString& sql, const QVariantList& values) const
{
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    // Has to be set before the query is prepared; the rows are read once, in order, so none need
    // caching.
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throw std::runtime_error((sql + ": " + q.lastError().text()).toStdString());
    for (const QVariant& value : values)
        q.addBindValue(value);
    if (!q.exec())
        throw std::runtime_error((sql + ": " + q.lastError().text()).toStdString());
    QStringList rows;
    while (q.next())
        rows << q.value(0).toString();
    return rows;
}

void TestDatabase::reopen() const
{
    // Closes and opens the same registered connection, so its name stays valid for the other
    // helpers.
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    db.close();
    if (!db.open())
        throw std::runtime_error(db.lastError().text().toStdString());
}
