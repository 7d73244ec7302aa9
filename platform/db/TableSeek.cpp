// How the cursor finds rows: keyset seeks on the active order, positions and counts.
#include "db/Table.h"

#include "db/DataSource.h"
#include "db/Database.h"
#include "db/EngineError.h"
#include "db/RawText.h"
#include "db/Session.h"
#include "db/TableCondition.h"

#include <limits>

namespace platform
{

namespace
{
bool isRawText(const QVariant& value)
{
    return value.metaType() == QMetaType::fromType<RawText>();
}

// Whether a date-time as the driver read it binds back as the stored value. The driver keeps
// milliseconds and reads nothing beyond its calendar (infinity, a year BC). It binds a moment:
// one read with its offset comes back as itself, but one stored without a zone was read in the
// client's zone and is taken back in the server's. A time of day binds without its zone.
bool readsBack(const QVariant& value, QStringView stored)
{
    const QStringView time = stored.mid(stored.indexOf(u' ') + 1); // after the day, if any
    const bool zoned = time.contains(u'+') || time.contains(u'-');
    if (value.typeId() == QMetaType::QTime) {
        if (!value.toTime().isValid() || zoned)
            return false;
    } else if (value.typeId() != QMetaType::QDateTime || !value.toDateTime().isValid() || !zoned ||
               stored.endsWith(u"BC")) {
        return false;
    }
    const qsizetype dot = stored.indexOf(u'.');
    if (dot < 0)
        return true;
    qsizetype end = dot + 1;
    while (end < stored.size() && stored.at(end).isDigit())
        ++end;
    return end - dot - 1 <= 3;
}

QString shown(const QVariantList& values)
{
    QStringList texts;
    for (const QVariant& value : values)
        texts << (value.isNull() ? QStringLiteral("NULL") : value.toString());
    return texts.join(u", ");
}
} // namespace

// Where a value goes into a statement. SQLite bytes kept as read are bound as they are and
// compared as text again; a PostgreSQL date-time's text is read by the server as the type of the
// column it meets.
QString Table::mark(const QVariant& value) const
{
    return isRawText(value) && m_db->driver() == Database::Driver::Sqlite
               ? QStringLiteral("CAST(? AS TEXT)")
               : QStringLiteral("?");
}

// A column to order by. PostgreSQL takes a bare name there for the select list's column of that
// name, which the stored form of the column bears too: the table's column is named in full.
QString Table::orderSql(int column, bool ascending) const
{
    QString sql = columnSql(column);
    if (m_db->driver() == Database::Driver::Postgres)
        sql.prepend(m_quotedTable + u'.');
    return ascending ? sql : sql + QStringLiteral(" DESC");
}

QString Table::keyOrderSql(int keyPos, bool ascending) const
{
    const QString sql = orderSql(m_key.at(keyPos), ascending);
    if (m_db->driver() != Database::Driver::Postgres || !keyNullable(keyPos))
        return sql;
    return sql + (ascending ? QStringLiteral(" NULLS FIRST") : QStringLiteral(" NULLS LAST"));
}

void Table::addEquals(Condition& cond, int column, const QVariant& value) const
{
    if (value.isNull())
        cond.add(columnSql(column) + QStringLiteral(" IS NULL"));
    else
        cond.add(columnSql(column) + QStringLiteral(" = ") + mark(value), value);
}

// Reads one row: the columns, then the stored form of the columns bound back, which replaces a
// value that did not read back as stored.
std::optional<Table::Row> Table::selectRow(const QString& sql, const QVariantList& values)
{
    auto row = m_db->selectOne(sql, values);
    if (row)
        keepRawTexts(*row);
    return row;
}

void Table::keepRawTexts(Row& row) const
{
    const int columns = int(m_columns.size());
    for (int i = 0; i < m_raw.size(); ++i)
        keepRawText(row, m_raw.at(i), row.at(columns + i));
    row.resize(columns);
}

void Table::keepRawText(Row& row, int column, const QVariant& raw) const
{
    QVariant& value = row[column];
    if (m_cutTimes.at(column)) {
        if (!raw.isNull() && !readsBack(value, raw.toString()))
            value = QVariant::fromValue(RawText{raw.toString().toUtf8()});
    } else if (beyondAscii(value) && value.toString().toUtf8() != raw.toByteArray()) {
        value = QVariant::fromValue(RawText{raw.toByteArray()});
    }
}

void Table::addRestriction(Condition& cond) const
{
    if (m_linkColumn >= 0) {
        if (m_linkValue.isNull())
            cond.add(QStringLiteral("1 = 0")); // no master row: no detail rows
        else
            addRestrictionEquals(cond, m_linkColumn, m_linkValue);
    }
    if (m_filtered && m_filterColumn >= 0)
        addRestrictionEquals(cond, m_filterColumn, m_filterValue);
}

// A restriction's value comes from outside the column: where the column keeps every value as it
// was given, a whole number matches its digits stored as text, and digits match the number, as
// they do in a typed column.
void Table::addRestrictionEquals(Condition& cond, int column, const QVariant& value) const
{
    if (!m_untyped.value(column) || value.isNull()) {
        addEquals(cond, column, value);
        return;
    }
    bool whole = false;
    const qint64 number = value.toLongLong(&whole);
    if (!whole || QString::number(number) != value.toString()) {
        addEquals(cond, column, value);
        return;
    }
    cond.add(columnSql(column) + QStringLiteral(" IN (?, ?)"), number);
    cond.values << QString::number(number);
}

void Table::addPrefix(Condition& cond, const QVariantList& prefix) const
{
    for (int i = 0; i < prefix.size(); ++i)
        addEquals(cond, m_key.at(i), prefix.at(i));
}

// The stored row as the cursor read it: its identity, the checked values, within the
// restriction.
Table::Condition Table::rowCondition(const Row& row) const
{
    Condition cond;
    addRestriction(cond);
    for (int column : m_identity)
        addEquals(cond, column, row.at(column));
    for (int column : m_checked) {
        if (!m_identity.contains(column))
            addEquals(cond, column, row.at(column));
    }
    return cond;
}

bool Table::keyNullable(int keyPos) const
{
    return !m_notNull.at(m_key.at(keyPos));
}

bool Table::keyNotNullFrom(int keyPos) const
{
    for (int i = keyPos; i < m_key.size(); ++i) {
        if (keyNullable(i))
            return false;
    }
    return true;
}

// The first rows of the condition in the order from the given key column on.
QList<Table::Row> Table::fetchRows(const Condition& cond, int fromKey, bool ascending, int limit)
{
    QStringList order;
    for (int i = fromKey; i < m_key.size(); ++i)
        order << orderSql(m_key.at(i), ascending);
    if (order.isEmpty())
        order << QStringLiteral("1");
    // In one pass: a column's name may hold what reads as a place of the template.
    const QString sql = QStringLiteral("SELECT %1 FROM %2%3 ORDER BY %4 LIMIT %5")
                            .arg(m_selectList, m_quotedTable, cond.whereSql(), order.join(u", "),
                                 QString::number(limit));
    QList<Row> rows = m_db->selectRows(sql, cond.values, limit);
    for (Row& row : rows)
        keepRawTexts(row);
    return rows;
}

std::optional<Table::Row> Table::fetchRow(const Condition& cond, int fromKey, bool ascending)
{
    QList<Row> rows = fetchRows(cond, fromKey, ascending, 1);
    if (rows.isEmpty())
        return std::nullopt;
    return std::move(rows.first());
}

std::optional<QVariant> Table::fetchExtreme(const Condition& cond, int keyPos, bool ascending)
{
    const int column = m_key.at(keyPos);
    const bool raw = m_raw.contains(column);
    const QString sql =
        QStringLiteral("SELECT %1%5 FROM %2%3 ORDER BY %4 LIMIT 1")
            .arg(columnSql(column), m_quotedTable, cond.whereSql(), orderSql(column, ascending),
                 raw ? QStringLiteral(", ") + storedFormSql(column) : QString());
    auto row = m_db->selectOne(sql, cond.values);
    if (!row)
        return std::nullopt;
    if (raw) {
        Row values(m_columns.size());
        values[column] = row->at(0);
        keepRawText(values, column, row->at(1));
        return values.at(column);
    }
    return row->constFirst();
}

// First (or last) row whose leading key columns equal the prefix. Empty key values (NULL)
// sort before every other value.
std::optional<Table::Row> Table::edge(const QVariantList& prefix, bool ascending)
{
    const int m = int(prefix.size());
    bool restNotNull = true;
    for (int i = m; i < m_key.size(); ++i)
        restNotNull = restNotNull && !keyNullable(i);
    Condition cond;
    addRestriction(cond);
    addPrefix(cond, prefix);
    if (restNotNull)
        return fetchRow(cond, m, ascending);

    const QString column = columnSql(m_key.at(m));
    if (!keyNullable(m)) {
        const auto value = fetchExtreme(cond, m, ascending);
        return value ? edge(prefix + QVariantList{*value}, ascending) : std::nullopt;
    }
    const QVariantList withNull = prefix + QVariantList{QVariant()};
    if (ascending) {
        if (auto row = edge(withNull, true))
            return row;
    }
    cond.add(column + QStringLiteral(" IS NOT NULL"));
    if (const auto value = fetchExtreme(cond, m, ascending))
        return edge(prefix + QVariantList{*value}, ascending);
    return ascending ? std::nullopt : edge(withNull, false);
}

// The row that follows (or precedes) the given key in the active order. A seek that finds the
// row it started from would never move on: that is the engine's error, not an endless walk.
std::optional<Table::Row> Table::after(const QVariantList& key, bool ascending)
{
    auto row = seekAfter(key, ascending);
    if (row) {
        const QVariantList found = keyOf(*row);
        bool same = true;
        for (int i = 0; same && i < key.size(); ++i)
            same = found.at(i) == key.at(i) && found.at(i).isNull() == key.at(i).isNull();
        if (same)
            throw EngineError(QStringLiteral("The cursor on table %1 cannot move past its row "
                                             "(%2): a stored value does not compare equal to "
                                             "itself as read")
                                  .arg(m_tableName, shown(key)));
    }
    return row;
}

std::optional<Table::Row> Table::seekAfter(const QVariantList& key, bool ascending)
{
    int tail = int(m_key.size());
    while (tail > 0 && !keyNullable(tail - 1))
        --tail;
    {
        Condition cond;
        addRestriction(cond);
        addPrefix(cond, key.mid(0, tail));
        QStringList columns;
        QStringList marks;
        for (int i = tail; i < m_key.size(); ++i) {
            columns << columnSql(m_key.at(i));
            marks << mark(key.at(i));
        }
        const QString op = ascending ? QStringLiteral(" > ") : QStringLiteral(" < ");
        const QString part = columns.size() == 1 ? columns.constFirst() + op + marks.constFirst()
                                                 : u'(' + columns.join(u", ") + u')' + op + u'(' +
                                                       marks.join(u", ") + u')';
        cond.parts << part;
        cond.values << key.mid(tail);
        if (auto row = fetchRow(cond, tail, ascending))
            return row;
    }
    for (int i = tail - 1; i >= 0; --i) {
        const QVariantList prefix = key.mid(0, i);
        const QString column = columnSql(m_key.at(i));
        Condition cond;
        addRestriction(cond);
        addPrefix(cond, prefix);
        if (ascending) {
            if (key.at(i).isNull())
                cond.add(column + QStringLiteral(" IS NOT NULL"));
            else
                cond.add(column + QStringLiteral(" > ") + mark(key.at(i)), key.at(i));
            if (const auto value = fetchExtreme(cond, i, true))
                return edge(prefix + QVariantList{*value}, true);
        } else if (!key.at(i).isNull()) {
            cond.add(column + QStringLiteral(" < ") + mark(key.at(i)), key.at(i));
            if (const auto value = fetchExtreme(cond, i, false))
                return edge(prefix + QVariantList{*value}, false);
            if (keyNullable(i)) {
                if (auto row = edge(prefix + QVariantList{QVariant()}, false))
                    return row;
            }
        }
    }
    return std::nullopt;
}

std::optional<Table::Row> Table::rowByIdentity(const QVariantList& identity)
{
    Condition cond;
    addRestriction(cond);
    for (int i = 0; i < m_identity.size(); ++i)
        addEquals(cond, m_identity.at(i), identity.at(i));
    const QString sql =
        QStringLiteral("SELECT %1 FROM %2%3").arg(m_selectList, m_quotedTable, cond.whereSql());
    return selectRow(sql, cond.values);
}

std::optional<Table::Row> Table::neighbourOf(const QVariantList& key)
{
    if (auto row = after(key, true))
        return row;
    return after(key, false);
}

QList<Table::Row> Table::heldRows()
{
    requireActive();
    // Read whole by First with no statement on the connection since: as fresh as that read was.
    // Callers that decide on them for a write read them again under their locks, after BEGIN.
    if (readWholeFresh())
        return m_readWhole.rows;
    Condition cond;
    addRestriction(cond);
    QStringList order;
    for (int i = 0; i < m_key.size(); ++i)
        order << keyOrderSql(i, true);
    if (order.isEmpty())
        order << QStringLiteral("1");
    QList<Row> rows = m_db->selectRows(
        QStringLiteral("SELECT %1 FROM %2%3 ORDER BY %4")
            .arg(m_selectList, m_quotedTable, cond.whereSql(), order.join(QStringLiteral(", "))),
        cond.values, std::numeric_limits<int>::max());
    for (Row& row : rows)
        keepRawTexts(row);
    return rows;
}

// Rows on one side of the given key in the active order: for each key column, those that share
// the columns before it and sort lower (or higher) in it, empty values lowest.
qint64 Table::countBeside(const QVariantList& key, bool before)
{
    qint64 total = 0;
    for (int i = 0; i < m_key.size(); ++i) {
        Condition cond;
        addRestriction(cond);
        addPrefix(cond, key.mid(0, i));
        const QString column = columnSql(m_key.at(i));
        if (before) {
            if (key.at(i).isNull())
                continue;
            // Two counts rather than an OR, so that each is a range of the index.
            if (keyNullable(i)) {
                Condition nulls = cond;
                nulls.add(column + QStringLiteral(" IS NULL"));
                total += count(nulls);
            }
            cond.add(column + QStringLiteral(" < ") + mark(key.at(i)), key.at(i));
        } else if (key.at(i).isNull()) {
            cond.add(column + QStringLiteral(" IS NOT NULL"));
        } else {
            cond.add(column + QStringLiteral(" > ") + mark(key.at(i)), key.at(i));
        }
        total += count(cond);
    }
    return total;
}

// Orders two keys roughly as the server does (empty values first). Only used to guess which
// side of a row holds fewer rows, so a collation that differs costs time, not correctness.
bool roughlyBefore(const QVariantList& a, const QVariantList& b)
{
    for (int i = 0; i < a.size() && i < b.size(); ++i) {
        const QVariant& x = a.at(i);
        const QVariant& y = b.at(i);
        if (x.isNull() || y.isNull()) {
            if (x.isNull() != y.isNull())
                return x.isNull();
            continue;
        }
        const QPartialOrdering order = QVariant::compare(x, y);
        if (order == QPartialOrdering::Less)
            return true;
        if (order == QPartialOrdering::Greater)
            return false;
        if (order == QPartialOrdering::Unordered) {
            const int byText = x.toString().compare(y.toString());
            if (byText != 0)
                return byText < 0;
        }
    }
    return false;
}

// The position of a row. The server counts rows one by one, so with the number of rows known
// the count runs on the side of the row that holds fewer of them, judged against the middle row.
qint64 Table::rankOfKey(const QVariantList& key, qint64 total)
{
    requireActive();
    if (total < 1000)
        return countBeside(key, true);
    if (m_middle.version != m_dataVersion || m_middle.total != total) {
        const auto middle = rowAtRank(total / 2, total);
        m_middle = {m_dataVersion, total, middle ? keyOf(*middle) : QVariantList()};
    }
    if (m_middle.key.isEmpty() || roughlyBefore(key, m_middle.key))
        return countBeside(key, true);
    return total - 1 - countBeside(key, false);
}

qint64 Table::count(const Condition& cond)
{
    const QString sql =
        QStringLiteral("SELECT COUNT(*) FROM %1%2").arg(m_quotedTable, cond.whereSql());
    return m_db->selectValue(sql, cond.values).toLongLong();
}

std::optional<Table::Row> Table::rowAtRank(qint64 rank, qint64 total)
{
    requireActive();
    if (rank < 0 || (total >= 0 && rank >= total))
        return std::nullopt;
    return rowAtRank({}, rank, total);
}

// The row at a position of the order. The server skips rows one by one, so the skip starts
// from whichever end of the order is nearer when the number of rows is known.
std::optional<Table::Row> Table::rowAtRank(const QVariantList& prefix, qint64 rank, qint64 total)
{
    const int m = int(prefix.size());
    Condition cond;
    addRestriction(cond);
    addPrefix(cond, prefix);
    bool restNotNull = true;
    for (int i = m + 1; i < m_key.size(); ++i)
        restNotNull = restNotNull && !keyNullable(i);
    if (m < m_key.size() && keyNullable(m)) {
        Condition nulls = cond;
        const QString column = columnSql(m_key.at(m));
        nulls.add(column + QStringLiteral(" IS NULL"));
        const qint64 nullCount = count(nulls);
        if (rank < nullCount)
            return rowAtRank(prefix + QVariantList{QVariant()}, rank, nullCount);
        rank -= nullCount;
        if (total >= 0)
            total -= nullCount;
        cond.add(column + QStringLiteral(" IS NOT NULL"));
    }
    if (!restNotNull)
        total = -1; // later empty values are ordered by the server; only the forward skip holds
    const bool fromEnd = total >= 0 && rank * 2 > total;
    QStringList order;
    for (int i = m; i < m_key.size(); ++i)
        order << orderSql(m_key.at(i), !fromEnd);
    if (order.isEmpty())
        order << QStringLiteral("1");
    const QString sql = QStringLiteral("SELECT %1 FROM %2%3 ORDER BY %4 LIMIT 1 OFFSET ?")
                            .arg(m_selectList, m_quotedTable, cond.whereSql(), order.join(u", "));
    return selectRow(sql, cond.values + QVariantList{fromEnd ? total - 1 - rank : rank});
}

} // namespace platform
