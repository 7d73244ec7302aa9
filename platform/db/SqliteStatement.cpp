/*
 * Runs one prepared SQLite statement through the C API, turning Qt values into SQLite ones and
 * back. Values are collected first and bound together by exec(), which also takes the first step,
 * so that errors of the run show there and not at the first fetch. Two flags carry the position
 * from exec() to next(): one says that a row is already read but not yet given out, the other that
 * no step may follow. Column values belong to the current row and must be read before the next
 * step, run or finish().
 */
#include "db/SqliteStatement.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <sqlite3.h>

namespace platform
{

QSqlError sqliteError(sqlite3* db, const QString& what, int code, QSqlError::ErrorType type)
{
    // Without a connection handle there is no message to ask for, so the general text for the code
    // is used.
    const auto* message = db ? static_cast<const QChar*>(sqlite3_errmsg16(db)) : nullptr;
    return QSqlError(what, message ? QString(message) : QString::fromUtf8(sqlite3_errstr(code)),
                     type, QString::number(code));
}

namespace
{

// A value that goes in as NULL: a null variant, or a null string, bytes, day or time in one.
bool isNullValue(const QVariant& value)
{
    if (value.isNull())
        return true;
    // A variant can hold a null string or an invalid date without being null itself, so the
    // contained value is checked too. An empty but non-null string is not NULL and goes in as ''.
    switch (value.typeId()) {
    case QMetaType::QString:
        return static_cast<const QString*>(value.constData())->isNull();
    case QMetaType::QByteArray:
        return static_cast<const QByteArray*>(value.constData())->isNull();
    case QMetaType::QDate:
        return !static_cast<const QDate*>(value.constData())->isValid();
    case QMetaType::QTime:
        return !static_cast<const QTime*>(value.constData())->isValid();
    case QMetaType::QDateTime:
        return !static_cast<const QDateTime*>(value.constData())->isValid();
    default:
        return false;
    }
}

int bindText(sqlite3_stmt* statement, int position, const QString& text)
{
    // The length is in bytes, not characters: "abc" gives 6. SQLITE_TRANSIENT makes SQLite take
    // its own copy, since the text may be a temporary that is gone before the statement runs.
    return sqlite3_bind_text16(statement, position, text.constData(),
                               int(text.size() * sizeof(QChar)), SQLITE_TRANSIENT);
}

int bindOne(sqlite3_stmt* statement, int position, const QVariant& value)
{
    if (isNullValue(value))
        return sqlite3_bind_null(statement, position);
    switch (value.typeId()) {
    case QMetaType::QByteArray: {
        const auto* bytes = static_cast<const QByteArray*>(value.constData());
        return sqlite3_bind_blob(statement, position, bytes->constData(), int(bytes->size()),
                                 SQLITE_TRANSIENT);
    }
    case QMetaType::Int:
    case QMetaType::Bool:
        return sqlite3_bind_int(statement, position, value.toInt());
    case QMetaType::Double:
        return sqlite3_bind_double(statement, position, value.toDouble());
    // An unsigned 32-bit value may exceed a signed int, as 3000000000 does, so it takes the 64-bit
    // call.
    case QMetaType::UInt:
    case QMetaType::LongLong:
        return sqlite3_bind_int64(statement, position, value.toLongLong());
    case QMetaType::QDateTime:
        // Milliseconds are always written: a local time of 14:07:09.25 on 5 March 2024 becomes
        // 2024-03-05T14:07:09.250.
        return bindText(statement, position, value.toDateTime().toString(Qt::ISODateWithMs));
    case QMetaType::QTime:
        return bindText(statement, position, value.toTime().toString(u"hh:mm:ss.zzz"));
    case QMetaType::QString:
        return bindText(statement, position, *static_cast<const QString*>(value.constData()));
    // Other types go in as their text; a QDate becomes 2024-03-05, for example.
    default:
        return bindText(statement, position, value.toString());
    }
}

} // namespace

std::unique_ptr<SqliteStatement> SqliteStatement::prepare(sqlite3* db, const QString& sql,
                                                          QSqlError& error)
{
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt* statement = nullptr;
    const char* tail = nullptr;
    // The size counts the closing zero byte, which lets SQLite use the text without copying it
    // first.
    const int code = sqlite3_prepare_v3(db, text.constData(), int(text.size() + 1),
                                        SQLITE_PREPARE_PERSISTENT, &statement, &tail);
    if (code != SQLITE_OK) {
        error = sqliteError(db, QStringLiteral("Unable to execute statement"), code);
        sqlite3_finalize(statement);
        return nullptr;
    }
    // SQLite compiles only the first statement and points tail past it. "SELECT 1; " leaves just
    // white space and passes; "SELECT 1; SELECT 2" is refused, as is a comment after the
    // semicolon.
    if (tail && !QByteArray(tail).trimmed().isEmpty()) {
        error = sqliteError(db, QStringLiteral("Unable to execute multiple statements at a time"),
                            SQLITE_MISUSE);
        sqlite3_finalize(statement);
        return nullptr;
    }
    if (!statement) { // only a comment or white space: nothing SQLite would run
        error = QSqlError(QStringLiteral("Unable to execute statement"),
                          QStringLiteral("the text holds no statement"), QSqlError::StatementError,
                          QString::number(SQLITE_MISUSE));
        return nullptr;
    }
    return std::unique_ptr<SqliteStatement>(new SqliteStatement(db, statement, sql));
}

SqliteStatement::SqliteStatement(sqlite3* db, sqlite3_stmt* statement, const QString& sql)
    : m_db(db), m_statement(statement), m_sql(sql)
{
}

SqliteStatement::~SqliteStatement()
{
    sqlite3_finalize(m_statement);
}

void SqliteStatement::bindValue(int index, const QVariant& value)
{
    // Values may arrive in any order; a position skipped on the way holds an invalid variant,
    // which is bound as NULL.
    if (index >= m_values.size())
        m_values.resize(index + 1);
    m_values[index] = value;
}

bool SqliteStatement::bindAll()
{
    sqlite3_clear_bindings(m_statement);
    // Too few or too many values fail the run here, before anything executes.
    if (sqlite3_bind_parameter_count(m_statement) != m_values.size()) {
        m_error = QSqlError(QStringLiteral("Parameter count mismatch"), QString(),
                            QSqlError::StatementError);
        return false;
    }
    for (int i = 0; i < m_values.size(); ++i) {
        // SQLite numbers parameters from 1, the list from 0.
        if (const int code = bindOne(m_statement, i + 1, m_values.at(i)); code != SQLITE_OK) {
            m_error = sqliteError(m_db, QStringLiteral("Unable to bind parameters"), code);
            return false;
        }
    }
    return true;
}

bool SqliteStatement::step()
{
    const int code = sqlite3_step(m_statement);
    if (code == SQLITE_ROW)
        return true;
    // Set on an error as well as at the end: a step after the reset below would run the statement
    // again from its start.
    m_atEnd = true;
    if (code != SQLITE_DONE)
        m_error = sqliteError(m_db, QStringLiteral("Unable to fetch row"), code,
                              QSqlError::ConnectionError);
    sqlite3_reset(m_statement);
    return false;
}

bool SqliteStatement::exec()
{
    // SQLite refuses new bindings on a statement that is still part way through its rows, so the
    // reset comes first.
    sqlite3_reset(m_statement);
    m_error = QSqlError();
    m_rowWaiting = false;
    // Holds until binding has succeeded, so that next() gives no row after a failed bind.
    m_atEnd = true;
    const bool bound = bindAll();
    m_values.clear(); // each run binds its own
    if (!bound)
        return false;
    m_atEnd = false;
    // This step does the work of a statement without rows, such as an INSERT. False here may just
    // mean no rows, so success is judged by the error instead.
    m_rowWaiting = step();
    return !m_error.isValid();
}

bool SqliteStatement::next()
{
    // With two rows, exec() reads the first, the first next() gives it without stepping, the
    // second next() steps to the other row, and the third steps to the end and returns false.
    if (m_rowWaiting) {
        m_rowWaiting = false;
        return true;
    }
    return !m_atEnd && step();
}

int SqliteStatement::columnCount()
{
    return sqlite3_column_count(m_statement);
}

QVariant SqliteStatement::value(int column) const
{
    // The type is that of the value stored in this row, not the column's declared one, so it can
    // differ from row to row.
    switch (sqlite3_column_type(m_statement, column)) {
    case SQLITE_BLOB:
        return QByteArray(static_cast<const char*>(sqlite3_column_blob(m_statement, column)),
                          sqlite3_column_bytes(m_statement, column));
    case SQLITE_INTEGER:
        return QVariant(qint64(sqlite3_column_int64(m_statement, column)));
    case SQLITE_FLOAT:
        return sqlite3_column_double(m_statement, column);
    case SQLITE_NULL:
        // A null that still carries the string type, not an invalid variant.
        return QVariant(QMetaType::fromType<QString>());
    default:
        // The byte count is halved to get the number of UTF-16 units: 6 bytes make 3.
        return QString(static_cast<const QChar*>(sqlite3_column_text16(m_statement, column)),
                       sqlite3_column_bytes16(m_statement, column) / qsizetype(sizeof(QChar)));
    }
}

int SqliteStatement::numRowsAffected()
{
    // SQLite keeps this count per connection, for its latest completed INSERT, UPDATE or DELETE:
    // read it before another statement changes it.
    return sqlite3_changes(m_db);
}

void SqliteStatement::finish()
{
    // Drops a row not yet given out and blocks further steps; the statement stays prepared, and
    // exec() can run it again.
    m_rowWaiting = false;
    m_atEnd = true;
    sqlite3_reset(m_statement);
}

} // namespace platform
