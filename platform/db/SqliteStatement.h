#pragma once

#include "db/EngineStatement.h"

#include <QList>

#include <memory>

struct sqlite3;
struct sqlite3_stmt;

namespace platform
{

// A statement prepared by SQLite's own calls. Values go in and come out in the types Qt's
// SQLite driver gives them, so that a row reads the same whichever of the two ran it.
class SqliteStatement final : public EngineStatement
{
public:
    // Null, with the error in error, when SQLite refuses the text or it holds more than one
    // statement.
    static std::unique_ptr<SqliteStatement> prepare(sqlite3* db, const QString& sql,
                                                    QSqlError& error);
    ~SqliteStatement() override;
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    const QString& sql() const override { return m_sql; }
    void bindValue(int index, const QVariant& value) override;
    bool exec() override;
    bool next() override;
    int columnCount() override;
    QVariant value(int column) const override;
    int numRowsAffected() override;
    void finish() override;
    QSqlError lastError() const override { return m_error; }

private:
    SqliteStatement(sqlite3* db, sqlite3_stmt* statement, const QString& sql);
    bool bindAll();
    // One step: true on a row; at the end or on an error the statement is reset, so that it
    // holds no lock.
    bool step();

    sqlite3* m_db;
    sqlite3_stmt* m_statement;
    QString m_sql;
    QList<QVariant> m_values;
    QSqlError m_error;
    bool m_rowWaiting = false; // exec() read the first row, which next() gives
    bool m_atEnd = true;
};

// SQLite's error as Qt's driver words it: the driver's text, SQLite's message and its
// (extended) result code as the native code.
QSqlError sqliteError(sqlite3* db, const QString& what, int code,
                      QSqlError::ErrorType type = QSqlError::StatementError);

} // namespace platform
