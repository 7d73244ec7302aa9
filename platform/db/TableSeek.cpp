// How the cursor finds rows: keyset seeks on the active order, positions and counts.
#include "db/Table.h"

#include "db/DataSource.h"
#include "db/Database.h"
#include "db/EngineError.h"
#include "db/Session.h"
#include "db/TableCondition.h"

namespace platform
{

void Table::addRestriction(Condition& cond) const
{
    if (m_linkColumn >= 0) {
        if (m_linkValue.isNull())
            cond.add(QStringLiteral("1 = 0")); // no master row: no detail rows
        else
            cond.add(m_db->quoteIdentifier(m_columns.at(m_linkColumn)) + QStringLiteral(" = ?"),
                     m_linkValue);
    }
    if (m_filtered && m_filterColumn >= 0) {
        const QString column = m_db->quoteIdentifier(m_columns.at(m_filterColumn));
        if (m_filterValue.isNull())
            cond.add(column + QStringLiteral(" IS NULL"));
        else
            cond.add(column + QStringLiteral(" = ?"), m_filterValue);
    }
}

void Table::addPrefix(Condition& cond, const QVariantList& prefix) const
{
    for (int i = 0; i < prefix.size(); ++i) {
        const QString column = columnSql(m_key.at(i));
        if (prefix.at(i).isNull())
            cond.add(column + QStringLiteral(" IS NULL"));
        else
            cond.add(column + QStringLiteral(" = ?"), prefix.at(i));
    }
}

bool Table::keyNullable(int keyPos) const
{
    return !m_notNull.at(m_key.at(keyPos));
}

std::optional<Table::Row> Table::fetchRow(const Condition& cond, int fromKey, bool ascending)
{
    QStringList order;
    for (int i = fromKey; i < m_key.size(); ++i)
        order << columnSql(m_key.at(i)) + (ascending ? QString() : QStringLiteral(" DESC"));
    if (order.isEmpty())
        order << QStringLiteral("1");
    const QString sql = QStringLiteral("SELECT %1 FROM %2%3 ORDER BY %4 LIMIT 1")
                            .arg(columnsSql(), m_db->quoteIdentifier(m_sqlTable), cond.whereSql(),
                                 order.join(u", "));
    return m_db->selectOne(sql, cond.values);
}

std::optional<QVariant> Table::fetchExtreme(const Condition& cond, int keyPos, bool ascending)
{
    const QString column = columnSql(m_key.at(keyPos));
    const QString sql = QStringLiteral("SELECT %1 FROM %2%3 ORDER BY %1%4 LIMIT 1")
                            .arg(column, m_db->quoteIdentifier(m_sqlTable), cond.whereSql(),
                                 ascending ? QString() : QStringLiteral(" DESC"));
    const auto row = m_db->selectOne(sql, cond.values);
    if (!row)
        return std::nullopt;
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

// The row that follows (or precedes) the given key in the active order.
std::optional<Table::Row> Table::after(const QVariantList& key, bool ascending)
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
            marks << QStringLiteral("?");
        }
        const QString op = ascending ? QStringLiteral(" > ") : QStringLiteral(" < ");
        const QString part = columns.size() == 1 ? columns.constFirst() + op + u'?'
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
                cond.add(column + QStringLiteral(" > ?"), key.at(i));
            if (const auto value = fetchExtreme(cond, i, true))
                return edge(prefix + QVariantList{*value}, true);
        } else if (!key.at(i).isNull()) {
            cond.add(column + QStringLiteral(" < ?"), key.at(i));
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
    for (int i = 0; i < m_identity.size(); ++i) {
        const int column = m_identity.at(i);
        cond.add(columnSql(column) + QStringLiteral(" = ?"), identity.at(i));
    }
    const QString sql = QStringLiteral("SELECT %1 FROM %2%3")
                            .arg(columnsSql(), m_db->quoteIdentifier(m_sqlTable), cond.whereSql());
    return m_db->selectOne(sql, cond.values);
}

std::optional<Table::Row> Table::neighbourOf(const QVariantList& key)
{
    if (auto row = after(key, true))
        return row;
    return after(key, false);
}

QList<Table::Row> Table::rowsAfter(const Row& from, int count, bool ascending)
{
    requireActive();
    QList<Row> rows;
    QVariantList key = keyOf(from);
    while (rows.size() < count) {
        auto row = after(key, ascending);
        if (!row)
            break;
        key = keyOf(*row);
        rows.append(std::move(*row));
    }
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
            cond.add(column + QStringLiteral(" < ?"), key.at(i));
        } else if (key.at(i).isNull()) {
            cond.add(column + QStringLiteral(" IS NOT NULL"));
        } else {
            cond.add(column + QStringLiteral(" > ?"), key.at(i));
        }
        total += count(cond);
    }
    return total;
}

namespace
{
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
} // namespace

// The position of a row. The server counts rows one by one, so with the number of rows known
// the count runs on the side of the row that holds fewer of them, judged against the middle row.
qint64 Table::rankOf(const Row& row, qint64 total)
{
    requireActive();
    const QVariantList key = keyOf(row);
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
    const QString sql = QStringLiteral("SELECT COUNT(*) FROM %1%2")
                            .arg(m_db->quoteIdentifier(m_sqlTable), cond.whereSql());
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
        order << columnSql(m_key.at(i)) + (fromEnd ? QStringLiteral(" DESC") : QString());
    if (order.isEmpty())
        order << QStringLiteral("1");
    const QString sql = QStringLiteral("SELECT %1 FROM %2%3 ORDER BY %4 LIMIT 1 OFFSET ?")
                            .arg(columnsSql(), m_db->quoteIdentifier(m_sqlTable), cond.whereSql(),
                                 order.join(u", "));
    return m_db->selectOne(sql, cond.values + QVariantList{fromEnd ? total - 1 - rank : rank});
}

} // namespace platform
