#pragma once

#include <QSqlError>
#include <QString>
#include <QVariant>

namespace platform
{

// One prepared statement of a connection, as the engine runs it: bound by position, read row by
// row, an error as the driver gave it. Two kinds: Qt's driver (PostgreSQL) and SQLite's own
// calls, which cost a third of what Qt's driver adds to each statement.
class EngineStatement
{
public:
    virtual ~EngineStatement() = default;
    virtual const QString& sql() const = 0;
    virtual void bindValue(int index, const QVariant& value) = 0;
    // Runs the statement with the values bound; a row, if any, is read by next().
    virtual bool exec() = 0;
    // False at the end of the rows and on an error, which lastError() then holds.
    virtual bool next() = 0;
    virtual int columnCount() = 0;
    virtual QVariant value(int column) const = 0;
    virtual int numRowsAffected() = 0;
    // Lets go of the rows not read, and of the statement's locks.
    virtual void finish() = 0;
    virtual QSqlError lastError() const = 0;
};

} // namespace platform
