// How a view reads many rows: windows of the active order, each one statement, and the cheap
// guesses (a count, a sample of keys) that place them on a scroll bar.
#include "db/Table.h"

#include "db/Database.h"
#include "db/TableCondition.h"

#include <algorithm>
#include <limits>

namespace platform
{

namespace
{
constexpr int kSampleSize = 256;
} // namespace

Table::Window Table::readWindow(KeysetQuery::Anchor anchor, const QVariantList& key, bool inclusive,
                                int before, int after)
{
    requireActive();
    KeysetQuery query;
    query.selectList = m_selectList;
    query.selectColumns = int(m_quoted.size() + m_raw.size());
    query.table = m_quotedTable;
    Condition restriction;
    addRestriction(restriction);
    query.where = restriction.parts;
    query.whereValues = restriction.values;
    for (int column : std::as_const(m_key))
        query.key << KeysetQuery::Column{orderSql(column, true), keyNullable(m_key.indexOf(column)),
                                         column + 1};
    query.engineSortsNullLast = m_db->driver() == Database::Driver::Postgres;
    query.mark = [this](const QVariant& value) { return mark(value); };
    // One row more on each side asked for tells whether the rows read reach that end.
    const KeysetQuery::Statement statement =
        query.read(anchor, key, inclusive, before > 0 ? before + 1 : 0, after > 0 ? after + 1 : 0);
    Window window;
    if (statement.sql.isEmpty()) {
        window.atStart = before > 0 || anchor == KeysetQuery::Anchor::Start;
        window.atEnd = after > 0 || anchor == KeysetQuery::Anchor::End;
        return window;
    }
    QList<Row> rows =
        m_db->selectRows(statement.sql, statement.values, std::numeric_limits<int>::max());
    for (Row& row : rows) {
        const int part = row.constLast().toInt();
        keepRawTexts(row); // drops the part's tag with the stored forms
        (part < statement.beforeParts ? window.before : window.after).append(std::move(row));
    }
    window.atStart =
        anchor == KeysetQuery::Anchor::Start || (before > 0 && window.before.size() <= before);
    window.atEnd =
        anchor == KeysetQuery::Anchor::End || (after > 0 && window.after.size() <= after);
    if (window.before.size() > before)
        window.before.remove(0, window.before.size() - before);
    if (window.after.size() > after)
        window.after.resize(after);
    return window;
}

QList<Table::Row> Table::rowsAfter(const Row& from, int count, bool ascending)
{
    const Window window = readWindow(KeysetQuery::Anchor::Key, keyOf(from), false,
                                     ascending ? 0 : count, ascending ? count : 0);
    if (ascending)
        return window.after;
    QList<Row> rows = window.before;
    std::reverse(rows.begin(), rows.end());
    return rows;
}

qint64 Table::estimatedRecordCount(bool* exact, bool* fromSpan)
{
    requireActive();
    *exact = true;
    if (fromSpan)
        *fromSpan = false;
    if (m_linkColumn >= 0 || (m_filtered && m_filterColumn >= 0) || !m_numericIdentity)
        return RecordCount();
    *exact = false;
    if (m_db->driver() == Database::Driver::Postgres) {
        // The planner's figure, kept by ANALYZE and autovacuum; unknown (-1) or none before.
        const QVariant planned = m_db->selectValue(
            QStringLiteral("SELECT CAST(reltuples AS bigint) FROM pg_class WHERE oid = "
                           "CAST(CAST(? AS text) AS regclass)"),
            {m_quotedTable});
        if (planned.toLongLong() > 0)
            return planned.toLongLong();
    }
    // The span of the identity, two ends of its index.
    if (fromSpan)
        *fromSpan = true;
    const QString id = columnSql(m_identity.constFirst());
    // Two lookups: SQLite reads the whole index for MIN and MAX asked together.
    const auto ends =
        m_db->selectOne(QStringLiteral("SELECT (SELECT MIN(%1) FROM %2), (SELECT MAX(%1) FROM %2)")
                            .arg(id, m_quotedTable),
                        {});
    if (!ends || ends->at(0).isNull())
        return 0;
    return ends->at(1).toLongLong() - ends->at(0).toLongLong() + 1;
}

qint64 Table::countUpTo(qint64 limit)
{
    requireActive();
    Condition restriction;
    addRestriction(restriction);
    return m_db
        ->selectValue(QStringLiteral("SELECT COUNT(*) FROM (SELECT 1 FROM %1%2 LIMIT ?) AS few")
                          .arg(m_quotedTable, restriction.whereSql()),
                      restriction.values + QVariantList{limit})
        .toLongLong();
}

const Table::Sample& Table::sample()
{
    requireActive();
    static const Sample none;
    if (!m_numericIdentity)
        return none;
    Condition restriction;
    addRestriction(restriction);
    QStringList keyNames;
    for (int column : std::as_const(m_key))
        keyNames << QString::number(column);
    QStringList given;
    for (const QVariant& value : std::as_const(restriction.values))
        given << value.toString();
    // The restriction's text too: a NULL value adds none to its values.
    const QString cacheKey = keyNames.join(u',') + u'|' + restriction.parts.join(QChar(0x1e)) +
                             u'|' + given.join(QChar(0x1f));
    if (const auto found = m_samples.constFind(cacheKey); found != m_samples.constEnd())
        return *found;

    // Evenly spaced identities between the two ends; for each, the row at or after it, found
    // through the identity's index, and whether it is that very identity. The server puts the
    // rows in the active order.
    const QString id = columnSql(m_identity.constFirst());
    QStringList order;
    QStringList select;
    const bool postgres = m_db->driver() == Database::Driver::Postgres;
    for (int i = 0; i < m_key.size(); ++i) {
        select << columnSql(m_key.at(i));
        order << keyOrderSql(i, true);
    }
    const QString where = restriction.whereSql();
    const QString restricted =
        restriction.parts.isEmpty()
            ? QString()
            : restriction.parts.join(QStringLiteral(" AND ")) + QStringLiteral(" AND ");
    // PostgreSQL plans and runs its own series in about half the time of a recursive one.
    const QString steps = postgres
                              ? QStringLiteral("WITH ")
                              : QStringLiteral("WITH RECURSIVE steps(i) AS (SELECT 0 UNION ALL "
                                               "SELECT i + 1 FROM steps WHERE i < %1), ");
    const QString stepsFrom =
        postgres ? QStringLiteral("generate_series(0, %1) AS steps(i)") : QStringLiteral("steps");
    const QString sql =
        (steps +
         QStringLiteral("ends(lo, hi) AS (SELECT (SELECT MIN(%2) FROM %3%4), "
                        "(SELECT MAX(%2) FROM %3%4)), "
                        "probes(p) AS (SELECT lo + CAST(hi - lo AS bigint) * i / %1 FROM ") +
         stepsFrom +
         QStringLiteral(", ends) "
                        "SELECT %5, CASE WHEN %2 IN (SELECT probes.p FROM probes) THEN 1 ELSE 0 "
                        "END FROM %3 WHERE %6%2 IN (SELECT (SELECT MIN(%2) FROM %3 WHERE %6%2 >= "
                        "probes.p) FROM probes) ORDER BY %7"))
            .arg(kSampleSize - 1)
            .arg(id, m_quotedTable, where, select.join(QStringLiteral(", ")), restricted,
                 order.join(QStringLiteral(", ")));
    const QList<Row> rows = m_db->selectRows(
        sql, restriction.values + restriction.values + restriction.values + restriction.values,
        std::numeric_limits<int>::max());
    Sample found;
    for (const Row& row : rows) {
        found.keys << QVariantList(row.begin(), row.end() - 1);
        found.hits += row.constLast().toInt();
    }
    return *m_samples.insert(cacheKey, found);
}

qint64 Table::sampledRecordCount()
{
    const Sample& taken = sample();
    const QList<QVariantList>& keys = taken.keys;
    // The probes at both ends always hit (the lowest and highest identity); between them, the
    // share that hit says how full the span is, once it is half or more.
    if (taken.hits < kSampleSize / 2)
        return -1;
    qint64 low = std::numeric_limits<qint64>::max();
    qint64 high = std::numeric_limits<qint64>::min();
    for (const QVariantList& key : keys) {
        const qint64 id = key.constLast().toLongLong();
        low = std::min(low, id);
        high = std::max(high, id);
    }
    return (high - low + 1) * taken.hits / kSampleSize;
}

double Table::fractionOf(const Row& row)
{
    const QList<QVariantList>& keys = sampleKeys();
    if (keys.isEmpty())
        return 0;
    const QVariantList key = keyOf(row);
    const auto at = std::partition_point(
        keys.begin(), keys.end(), [&](const QVariantList& k) { return roughlyBefore(k, key); });
    return double(at - keys.begin()) / keys.size();
}

} // namespace platform
