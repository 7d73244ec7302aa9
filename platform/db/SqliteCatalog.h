#pragma once

#include "db/Database.h"

#include <QHash>
#include <QString>

namespace platform
{

// What SQLite's catalog says of a table named, found without regard to case: its entry
// (sqliteTableSql: schema, name as stored, kind, ...), which sqliteIsTable reads, then its
// columns (sqliteColumnsSql: position, column, declared type, not null, default, place in the
// primary key or 0). Only the tables asked: a human-resources file may hold hundreds of others.
// Plain pragmas: the table-valued pragma_table_info costs a description of itself at every
// prepare.
QString sqliteTableSql(const QString& quotedTable);
bool sqliteIsTable(const Database::Row& entry, const QString& asked);
QString sqliteColumnsSql(const QString& quotedTable);
// Rows of table, column, declared type, not null, place in the primary key.
// The schemas those rows describe, by lower-case table name.
QHash<QString, Database::TableSchema> sqliteSchemas(const QList<Database::Row>& catalog);

} // namespace platform
