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
    return QStringLiteral("SELECT name, sql "
                          "FROM sqlite_master "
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

// Past the comment, quoted name or string that begins at i (quoted tells which of them); i
// itself when none does. Doubled quotes stay inside; an unclosed one runs to the end.
qsizetype afterSkipped(QStringView sql, qsizetype i, bool& quoted)
{
    quoted = false;
    if (sql.mid(i, 2) == u"--") {
        const qsizetype end = sql.indexOf(u'\n', i);
        return end < 0 ? sql.size() : end + 1;
    }
    if (sql.mid(i, 2) == u"/*") {
        const qsizetype end = sql.indexOf(u"*/", i + 2);
        return end < 0 ? sql.size() : end + 2;
    }
    const QChar open = sql[i];
    if (open != u'\'' && open != u'"' && open != u'`' && open != u'[')
        return i;
    quoted = true;
    const QChar close = open == u'[' ? u']' : open;
    for (++i; i < sql.size(); ++i) {
        if (sql[i] == close) {
            if (close == u']' || i + 1 >= sql.size() || sql[i + 1] != close)
                return i + 1;
            ++i;
        }
    }
    return i;
}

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

QStringView sqliteTableOptions(QStringView createSql)
{
    int depth = 0;
    qsizetype i = 0;
    while (i < createSql.size()) {
        bool quoted = false;
        if (const qsizetype next = afterSkipped(createSql, i, quoted); next != i) {
            i = next;
            continue;
        }
        const QChar c = createSql[i];
        ++i;
        if (c == u'(')
            ++depth;
        else if (c == u')' && depth > 0 && --depth == 0)
            return createSql.sliced(i);
    }
    return {};
}

bool sqliteTextSays(QStringView createSql, const QList<QLatin1StringView>& phrase)
{
    // The last word is the rarest: the usual text does not hold it at all.
    if (!createSql.contains(phrase.constLast(), Qt::CaseInsensitive))
        return false;
    // Words as SQLite reads them: ASCII letters, digits, _ and $, and every other character
    // beyond ASCII; keywords match in ASCII case only. Quoted names, strings and punctuation
    // break the phrase; white space and comments do not.
    const auto inWord = [](QChar c) {
        return c.unicode() >= 0x80 || c.isLetterOrNumber() || c == u'_' || c == u'$';
    };
    const auto isWord = [](QStringView word, QLatin1StringView keyword) {
        if (word.size() != keyword.size())
            return false;
        for (qsizetype i = 0; i < word.size(); ++i) {
            const char16_t c = word[i].unicode();
            if ((c >= u'A' && c <= u'Z' ? c + 32 : c) != char16_t(keyword[i].unicode()))
                return false;
        }
        return true;
    };
    qsizetype matched = 0;
    qsizetype i = 0;
    while (i < createSql.size()) {
        bool quoted = false;
        if (const qsizetype next = afterSkipped(createSql, i, quoted); next != i) {
            if (quoted)
                matched = 0;
            i = next;
            continue;
        }
        const QChar c = createSql[i];
        if (inWord(c)) {
            qsizetype end = i;
            while (end < createSql.size() && inWord(createSql[end]))
                ++end;
            const QStringView word = createSql.mid(i, end - i);
            matched = isWord(word, phrase.at(matched))    ? matched + 1
                      : isWord(word, phrase.constFirst()) ? 1
                                                          : 0;
            if (matched == phrase.size())
                return true;
            i = end;
            continue;
        }
        if (!(c == u' ' || c == u'\t' || c == u'\n' || c == u'\f' || c == u'\r'))
            matched = 0;
        ++i;
    }
    return false;
}

Database::TableSchema sqliteSchema(const QString& table, const QString& createSql,
                                   const QList<Database::Row>& columns)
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
    // A column's own PRIMARY KEY DESC is the one INTEGER key SQLite does not make the number,
    // and a table WITHOUT ROWID has no number.
    schema.keyIsRowNumber =
        key.count() == 1 && is(keyDeclared, u"integer") &&
        !sqliteTextSays(createSql, {QLatin1StringView("primary"), QLatin1StringView("key"),
                                    QLatin1StringView("desc")}) &&
        !sqliteTextSays(sqliteTableOptions(createSql),
                        {QLatin1StringView("without"), QLatin1StringView("rowid")});
    schema.record = std::make_shared<const QSqlRecord>(std::move(record));
    schema.primaryIndex = std::make_shared<const QSqlIndex>(std::move(key));
    return schema;
}

} // namespace platform
