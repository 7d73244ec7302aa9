/*
 * Describes PostgreSQL tables from one catalog query: postgresCatalogSql builds the statement, and
 * postgresSchemas folds its rows into one schema per table. The two are tied by position and
 * order: the fold takes values 0 to 4 by their place in the select list, and relies on the sort to
 * meet the preferred spelling of a table name first, so a change to one needs the same change in
 * the other.
 */
#include "db/PostgresCatalog.h"

#include <QSqlField>
#include <QSqlIndex>
#include <QSqlRecord>
#include <QStringList>

#include <algorithm>
#include <map>

namespace platform
{

QString postgresCatalogSql(int tables)
{
    // The count becomes that many placeholders: 3 gives IN (?, ?, ?). At least one is needed,
    // since PostgreSQL rejects an empty list. In the sort, false comes before true, so a name
    // already in lower case precedes its other spellings.
    return QStringLiteral(
               "SELECT c.relname, a.attname, CAST(a.atttypid AS integer), a.attnotnull, "
               "COALESCE((SELECT k.place FROM pg_index AS i, "
               "unnest(CAST(i.indkey AS smallint[])) WITH ORDINALITY AS k(attnum, place) "
               "WHERE i.indrelid = c.oid AND i.indisprimary AND k.attnum = a.attnum), 0) "
               "FROM pg_class AS c JOIN pg_attribute AS a ON a.attrelid = c.oid "
               "WHERE c.relkind IN ('r', 'p') AND lower(c.relname) IN (%1) "
               "AND pg_table_is_visible(c.oid) AND a.attnum > 0 AND NOT a.attisdropped "
               "ORDER BY c.relname <> lower(c.relname), c.relname, a.attnum")
        .arg(QStringList(tables, QStringLiteral("?")).join(QStringLiteral(", ")));
}

namespace
{

// The type Qt's PostgreSQL driver gives a column of a type, by the type's oid.
QMetaType typeOf(int oid)
{
    switch (oid) {
    case 16: // bool
        return QMetaType(QMetaType::Bool);
    case 20: // int8
        return QMetaType(QMetaType::LongLong);
    case 21: // int2
    case 23: // int4
    case 24: // regproc
    case 28: // xid
    case 29: // cid
        return QMetaType(QMetaType::Int);
    case 700:  // float4
    case 701:  // float8
    case 1700: // numeric
        return QMetaType(QMetaType::Double);
    case 702:  // abstime
    case 703:  // reltime
    case 1082: // date
        return QMetaType(QMetaType::QDate);
    case 1083: // time
    case 1266: // timetz
        return QMetaType(QMetaType::QTime);
    case 1114: // timestamp
    case 1184: // timestamptz
        return QMetaType(QMetaType::QDateTime);
    case 17: // bytea
        return QMetaType(QMetaType::QByteArray);
    default:
        return QMetaType(QMetaType::QString);
    }
}

} // namespace

QHash<QString, Database::TableSchema> postgresSchemas(const QList<Database::Row>& catalog)
{
    QHash<QString, QSqlRecord> records;
    // The ordered map puts the key's columns in key order, whatever their order in the table: for
    // a key (b, a) over columns a, b the rows arrive with places 2 and 1 and are read out as b, a.
    QHash<QString, std::map<int, QSqlField>> keys; // by place in the key
    QHash<QString, Database::TableSchema> schemas;
    for (const Database::Row& column : catalog) {
        const QString table = column.value(0).toString();
        const QString key = table.toLower();
        Database::TableSchema& schema = schemas[key];
        // The first row of a lower-case key settles the table: after "orders" has come, the rows
        // of "Orders" are passed over, so that columns of two tables never mix in one record.
        if (schema.name.isEmpty())
            schema.name = table;
        else if (schema.name != table)
            continue; // another table of the same name but for case
        QSqlField field(column.value(1).toString(), typeOf(column.value(2).toInt()), table);
        field.setRequired(column.value(3).toBool());
        records[key].append(field);
        if (const int place = column.value(4).toInt(); place > 0)
            keys[key].emplace(place, field);
    }
    for (auto it = schemas.begin(); it != schemas.end(); ++it) {
        // A table without a primary key gets an empty index, not a null pointer.
        QSqlIndex primary;
        for (const auto& [place, field] : keys.value(it.key()))
            primary.append(field);
        it->record = std::make_shared<const QSqlRecord>(records.value(it.key()));
        it->primaryIndex = std::make_shared<const QSqlIndex>(primary);
    }
    return schemas;
}

} // namespace platform
