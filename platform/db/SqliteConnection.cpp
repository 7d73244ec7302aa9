/*
 * Opens and closes a SQLite file through the C API and runs single statements on it by way of
 * SqliteStatement. Failures come back as QSqlError values, and an invalid one means success.
 */
#include "db/SqliteConnection.h"

#include "db/SqliteStatement.h"

#include <sqlite3.h>

namespace platform
{

QSqlError SqliteConnection::open(const QString& file, int busyTimeoutMs)
{
    close();
    // One thread at a time uses a connection: SQLite's own mutex would guard nothing.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_PRIVATECACHE | SQLITE_OPEN_NOMUTEX;
    const int code = sqlite3_open_v2(file.toUtf8().constData(), &m_db, flags, nullptr);
    // SQLite usually gives a handle even when opening fails: the message is read from it first,
    // then close() frees it.
    if (code != SQLITE_OK) {
        const QSqlError error = sqliteError(m_db, QStringLiteral("Error opening database"), code,
                                            QSqlError::ConnectionError);
        close();
        return error;
    }
    sqlite3_busy_timeout(m_db, busyTimeoutMs);
    sqlite3_extended_result_codes(m_db, 1);
    return {};
}

void SqliteConnection::close()
{
    if (m_db)
        sqlite3_close_v2(m_db);
    m_db = nullptr;
}

QSqlError SqliteConnection::run(const QString& sql)
{
    QSqlError error;
    const auto statement = SqliteStatement::prepare(m_db, sql, error);
    if (!statement)
        return error;
    statement->exec();
    // Copied before the statement goes out of scope; exec()'s own result adds nothing to it.
    error = statement->lastError();
    statement->finish();
    return error;
}

} // namespace platform
