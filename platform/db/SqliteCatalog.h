#pragma once

#include "db/Database.h"

#include <QHash>
#include <QString>

namespace platform
{

// What SQLite's catalog says of the tables named, found without regard to case: their names as
// stored (sqliteTablesSql, one bound value per name asked), then each one's columns
// (sqliteColumnsSql: position, column, declared type, not null, default, place in the primary
// key or 0). Only the tables asked: a human-resources file may hold hundreds of others. Plain
// pragmas: the table-valued pragma_table_info costs a description of itself at every prepare.
QString sqliteTablesSql(int tables);
QString sqliteColumnsSql(const QString& quotedTable);
// Rows of table, column, declared type, not null, place in the primary key.
// The schemas those rows describe, by lower-case table name.
QHash<QString, Database::TableSchema> sqliteSchemas(const QList<Database::Row>& catalog);

} // namespace platform
