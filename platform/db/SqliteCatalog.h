#pragma once

#include "db/Database.h"

#include <QHash>
#include <QString>

namespace platform
{

// SQLite's catalog, every table's columns in one statement: opening a few cursors asks it once
// rather than three times per table. Rows: table, column, declared type, not null, place in the
// primary key (0 when not in it); in the order of the tables and their columns.
QString sqliteCatalogSql();
// The schemas those rows describe, by lower-case table name.
QHash<QString, Database::TableSchema> sqliteSchemas(const QList<Database::Row>& catalog);

} // namespace platform
