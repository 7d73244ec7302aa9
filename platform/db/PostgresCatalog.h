#pragma once

#include "db/Database.h"

#include <QHash>
#include <QString>

namespace platform
{

// What a PostgreSQL server's catalog says of the tables named, in one statement (the driver
// asks once for the list of tables and twice more per table). Only tables the connection's
// search path reaches, as the program's unqualified names do, found without regard to case:
// bind each name in lower case. Rows: table, column, type's oid, not null, place in the primary
// key (0 when not in it); each table's in the order of its columns.
QString postgresCatalogSql(int tables);
// The schemas those rows describe, by lower-case table name, with the field types Qt's
// PostgreSQL driver gives. Of tables whose names differ only in case, the one in lower case,
// which an unquoted name means to the server; else the first in the server's order of names.
QHash<QString, Database::TableSchema> postgresSchemas(const QList<Database::Row>& catalog);

} // namespace platform
