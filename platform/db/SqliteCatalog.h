#pragma once

#include "db/Database.h"

#include <QHash>
#include <QString>

namespace platform
{

// What SQLite's catalog says of the tables named, found without regard to case, in one
// statement (the driver asks three times per table). Rows: table, column, declared type, not
// null, place in the primary key (0 when not in it); each table's in the order of its columns.
// One value per table: its name. Only the tables asked: a human-resources file may hold
// hundreds of others.
QString sqliteCatalogSql(int tables);
// The schemas those rows describe, by lower-case table name.
QHash<QString, Database::TableSchema> sqliteSchemas(const QList<Database::Row>& catalog);

} // namespace platform
