#pragma once

#include "db/Database.h"

#include <QHash>
#include <QList>
#include <QString>

namespace platform
{

// What SQLite's catalog says of the tables named, found without regard to case: their names as
// stored and their CREATE text (sqliteTablesSql, one bound value per name asked), then each
// one's columns (sqliteColumnsSql: position, column, declared type, not null, default, place in
// the primary key or 0). Only the tables asked: a human-resources file may hold hundreds of
// others. Plain pragmas: the table-valued pragma_table_info costs a description of itself at
// every prepare.
QString sqliteTablesSql(int tables);
QString sqliteColumnsSql(const QString& quotedTable);
// The schema of the table named as stored, from its CREATE text and its sqliteColumnsSql rows.
Database::TableSchema sqliteSchema(const QString& table, const QString& createSql,
                                   const QList<Database::Row>& columns);
// Whether a CREATE TABLE text holds the phrase (lower-case keywords) outside its quoted names,
// strings and comments, as PRIMARY KEY DESC or WITHOUT ROWID.
bool sqliteTextSays(QStringView createSql, const QList<QLatin1StringView>& phrase);
// The table options of a CREATE TABLE text (WITHOUT ROWID, STRICT): what follows its columns.
QStringView sqliteTableOptions(QStringView createSql);

} // namespace platform
