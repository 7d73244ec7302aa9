#pragma once

#include "db/Database.h"

#include <QHash>
#include <QString>

namespace platform
{

// What SQLite's catalog says of one table, found without regard to case, in one statement
// (the driver asks three times per table). Rows: table, column, declared type, not null, place
// in the primary key (0 when not in it); in the order of the columns. One value: the name.
// Only the table asked: a human-resources file may hold hundreds of others.
QString sqliteCatalogSql();
// The schemas those rows describe, by lower-case table name.
QHash<QString, Database::TableSchema> sqliteSchemas(const QList<Database::Row>& catalog);

} // namespace platform
