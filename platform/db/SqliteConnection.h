#pragma once

#include <QSqlError>
#include <QString>

struct sqlite3;

namespace platform
{

// A connection to a SQLite file by SQLite's own calls. It never creates the file.
class SqliteConnection
{
public:
    SqliteConnection() = default;
    ~SqliteConnection() { close(); }
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    // An invalid error when the file opened.
    QSqlError open(const QString& file, int busyTimeoutMs);
    // Statements still prepared on it let go of it when they are finalized.
    void close();
    bool isOpen() const { return m_db != nullptr; }
    sqlite3* handle() const { return m_db; }
    // A statement that takes no values and gives no rows (transaction control), run once.
    QSqlError run(const QString& sql);

private:
    sqlite3* m_db = nullptr;
};

} // namespace platform
