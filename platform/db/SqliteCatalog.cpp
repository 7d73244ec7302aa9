#include "db/SqliteCatalog.h"

#include <QSqlField>
#include <QSqlIndex>
#include <QSqlRecord>
#include <QStringList>

namespace platform
{

QString sqliteTablesSql(int tables)
{
    // Virtual tables are left out: one whose module is not loaded here would fail the
    // statement that describes it, and no cursor opens one. LIKE ignores the case of ASCII
    // letters. Not the table_list pragma: it works out the columns of every view in the file,
    // which costs milliseconds in a file with hundreds of views.
    return QStringLiteral("SELECT name FROM sqlite_master "
                          "WHERE type = 'table' AND name COLLATE NOCASE IN (%1) "
                          "AND sql NOT LIKE 'CREATE VIRTUAL%'")
        .arg(QStringList(tables, QStringLiteral("?")).join(QStringLiteral(", ")));
}

QString sqliteColumnsSql(const QString& quotedTable)
{
    // A pragma takes no bound value: the name is one the catalog gave, quoted by the caller.
    return QStringLiteral("PRAGMA table_info(%1)").arg(quotedTable);
}

namespace
{

bool is(const QString& declared, QStringView type)
{
    return declared.compare(type, Qt::CaseInsensitive) == 0;
}

// The type Qt's SQLite driver gives a declared column type.
QMetaType typeOf(const QString& declared)
{
    if (is(declared, u"integer") || is(declared, u"int"))
        return QMetaType(QMetaType::Int);
    if (is(declared, u"double") || is(declared, u"float") || is(declared, u"real") ||
        declared.startsWith(u"numeric", Qt::CaseInsensitive))
        return QMetaType(QMetaType::Double);
    if (is(declared, u"blob"))
        return QMetaType(QMetaType::QByteArray);
    if (is(declared, u"boolean") || is(declared, u"bool"))
        return QMetaType(QMetaType::Bool);
    return QMetaType(QMetaType::QString);
}

// Declared without a type (or as BLOB): the column keeps every value in the form it was given,
// so 8 and '8' are two different values.
bool untyped(const QString& declared)
{
    const auto has = [&](QStringView part) { return declared.contains(part, Qt::CaseInsensitive); };
    const bool typed = has(u"INT") || has(u"CHAR") || has(u"CLOB") || has(u"TEXT") ||
                       !(declared.isEmpty() || has(u"BLOB"));
    return !typed;
}

} // namespace

Database::TableSchema sqliteSchema(const QString& table, const QList<Database::Row>& columns)
{
    Database::TableSchema schema;
    schema.name = table;
    QSqlRecord record;
    QSqlIndex key;
    QString keyDeclared;
    for (const Database::Row& column : columns) {
        const QString name = column.value(1).toString();
        const QString declared = column.value(2).toString();
        QSqlField field(name, typeOf(declared), table);
        field.setRequired(column.value(3).toInt() != 0);
        // In column order, as the driver lists a composite key.
        if (column.value(5).toInt() != 0) {
            key.append(field);
            keyDeclared = declared;
        }
        record.append(field);
        if (untyped(declared))
            schema.untypedColumns.insert(name.toLower());
    }
    schema.keyIsRowNumber = key.count() == 1 && is(keyDeclared, u"integer");
    schema.record = std::make_shared<const QSqlRecord>(std::move(record));
    schema.primaryIndex = std::make_shared<const QSqlIndex>(std::move(key));
    return schema;
}

} // namespace platform
