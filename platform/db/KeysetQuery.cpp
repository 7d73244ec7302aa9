#include "db/KeysetQuery.h"

namespace platform
{

QString KeysetQuery::markOf(const QVariant& value) const
{
    return mark ? mark(value) : QStringLiteral("?");
}

// The key columns from `from` on. A column before them is fixed by the part's conditions, and
// the first is too when the part kept it from NULL; the others may hold NULL, which PostgreSQL
// must be told to put lowest.
QString KeysetQuery::orderBy(int from, bool ascending, bool byPosition, bool firstFree) const
{
    QStringList order;
    for (int i = from; i < key.size(); ++i) {
        const Column& c = key.at(i);
        QString item = byPosition ? QString::number(c.position) : c.sql;
        if (!ascending)
            item += QStringLiteral(" DESC");
        // NULL counts as lowest, so it comes first ascending and last descending. The clause is
        // left out where the column cannot be NULL in this part.
        if (engineSortsNullLast && c.nullable && (i > from || byPosition || firstFree))
            item += ascending ? QStringLiteral(" NULLS FIRST") : QStringLiteral(" NULLS LAST");
        order << item;
    }
    return order.join(QStringLiteral(", "));
}

namespace
{
// The key columns from here on hold no NULL: compared as one row value.
int tailOf(const QList<KeysetQuery::Column>& key, const QVariantList& at)
{
    // With a key a, b, c where only a is nullable, the anchor (1, 2, 3) gives 1: b and c are
    // compared together. If c is nullable the result is 3, meaning no such tail.
    int tail = int(key.size());
    while (tail > 0 && !key.at(tail - 1).nullable && !at.value(tail - 1).isNull())
        --tail;
    return tail;
}
} // namespace

// For each i, the conditions (and their values) that the first i key columns equal the anchor's;
// n + 1 entries, the last for the whole key.
void KeysetQuery::equalPrefixes(const QVariantList& at, QList<QStringList>& prefixes,
                                QList<QVariantList>& values) const
{
    QStringList equal;
    QVariantList equalValues;
    for (int i = 0; i < key.size(); ++i) {
        // Stored before column i is added. The anchor (5, NULL) on a, b gives no condition, then a
        // = 5, then a = 5 with b IS NULL; the values are none, 5 and 5.
        prefixes << equal;
        values << equalValues;
        // In SQL = NULL is never true. IS NULL has no mark, so no value is added either.
        if (at.at(i).isNull()) {
            equal << key.at(i).sql + QStringLiteral(" IS NULL");
        } else {
            equal << key.at(i).sql + QStringLiteral(" = ") + markOf(at.at(i));
            equalValues << at.at(i);
        }
    }
    prefixes << equal;
    values << equalValues;
}

// The key columns from `from` on, none of them NULL, compared with the anchor's as one row value.
QString KeysetQuery::rowCompared(const QVariantList& at, int from, const QString& op) const
{
    QStringList columns, marks;
    for (int i = from; i < key.size(); ++i) {
        columns << key.at(i).sql;
        marks << markOf(at.at(i));
    }
    // A row comparison such as (b, c) > (2, 3) is decided by b first and by c on a tie. A NULL
    // inside could leave it undecided, which is why callers start at tailOf().
    if (columns.size() == 1)
        return columns.constFirst() + op + marks.constFirst();
    return u'(' + columns.join(QStringLiteral(", ")) + u')' + op + u'(' +
           marks.join(QStringLiteral(", ")) + u')';
}

QList<KeysetQuery::Part> KeysetQuery::partsAfter(const QVariantList& at, bool inclusive) const
{
    // For a, b, c with only a nullable and the anchor (1, 2, 3), the parts are a = 1 AND (b, c) >
    // (2, 3), then a > 1: nearest to the anchor first.
    const int n = int(key.size());
    const int tail = tailOf(key, at);
    QList<Part> parts;
    QList<QStringList> prefixes;
    QList<QVariantList> prefixValues;
    equalPrefixes(at, prefixes, prefixValues);
    if (tail < n) {
        Part part{prefixes.at(tail), prefixValues.at(tail), tail, true};
        part.conditions << rowCompared(at, tail,
                                       inclusive ? QStringLiteral(" >= ") : QStringLiteral(" > "));
        part.values << at.mid(tail);
        parts << part;
    } else if (inclusive) {
        // Without a tail no comparison can include the anchor, so its own row gets a part. All key
        // columns are fixed there, and orderBy() returns nothing.
        parts << Part{prefixes.at(n), prefixValues.at(n), n, true};
    }
    // The longest equal prefix comes first, since those rows are nearest. Each part holds the rows
    // that first differ from the anchor at column i, so none is read twice.
    for (int i = tail - 1; i >= 0; --i) {
        Part part{prefixes.at(i), prefixValues.at(i), i, true};
        // NULL sorts lowest, so every filled value comes after it.
        if (at.at(i).isNull()) {
            part.conditions << key.at(i).sql + QStringLiteral(" IS NOT NULL");
        } else {
            part.conditions << key.at(i).sql + QStringLiteral(" > ") + markOf(at.at(i));
            part.values << at.at(i);
        }
        parts << part;
    }
    return parts;
}

QList<KeysetQuery::Part> KeysetQuery::partsBefore(const QVariantList& at) const
{
    const int n = int(key.size());
    const int tail = tailOf(key, at);
    QList<Part> parts;
    QList<QStringList> prefixes;
    QList<QVariantList> prefixValues;
    equalPrefixes(at, prefixes, prefixValues);
    if (tail < n) {
        Part part{prefixes.at(tail), prefixValues.at(tail), tail, false};
        part.conditions << rowCompared(at, tail, QStringLiteral(" < "));
        part.values << at.mid(tail);
        parts << part;
    }
    for (int i = tail - 1; i >= 0; --i) {
        if (at.at(i).isNull())
            continue; // nothing sorts below an empty value
        Part lower{prefixes.at(i), prefixValues.at(i), i, false};
        lower.conditions << key.at(i).sql + QStringLiteral(" < ") + markOf(at.at(i));
        lower.values << at.at(i);
        parts << lower;
        // A < comparison leaves out NULL rows, so they need their own part, after the filled ones
        // because they are farther away. Column i is fixed there, so ordering starts at i + 1, and
        // that column may itself hold NULL, hence the last flag.
        if (key.at(i).nullable) {
            Part empty{prefixes.at(i), prefixValues.at(i), i + 1, false, true};
            empty.conditions << key.at(i).sql + QStringLiteral(" IS NULL");
            parts << empty;
        }
    }
    return parts;
}

// Every row, nearest the anchor first: from the start ascending, from the end descending.
QList<KeysetQuery::Part> KeysetQuery::allParts(bool ascending) const
{
    if (key.isEmpty() || !key.constFirst().nullable)
        return {Part{{}, {}, 0, ascending}};
    // Splitting on the first column fixes it or keeps it from NULL in each part, so its ordering
    // needs no NULLS clause.
    const QString first = key.constFirst().sql;
    const Part empty{{first + QStringLiteral(" IS NULL")}, {}, 1, ascending, true};
    const Part filled{{first + QStringLiteral(" IS NOT NULL")}, {}, 0, ascending};
    return ascending ? QList<Part>{empty, filled} : QList<Part>{filled, empty};
}

KeysetQuery::Statement KeysetQuery::read(Anchor anchor, const QVariantList& at, bool inclusive,
                                         int before, int after) const
{
    QList<Part> beforeParts;
    QList<Part> afterParts;
    if (anchor == Anchor::End && before > 0)
        beforeParts = allParts(false);
    if (anchor == Anchor::Start && after > 0)
        afterParts = allParts(true);
    if (anchor == Anchor::Key) {
        if (before > 0)
            beforeParts = partsBefore(at);
        if (after > 0)
            afterParts = partsAfter(at, inclusive);
    }
    // The parts before the anchor are read nearest first but tagged in ascending order.
    std::reverse(beforeParts.begin(), beforeParts.end());

    Statement statement;
    statement.beforeParts = int(beforeParts.size());
    QStringList selects;
    int tag = 0;
    const auto add = [&](const Part& part, int limit) {
        const QStringList conditions = where + part.conditions;
        const QString order =
            orderBy(part.firstOrdered, part.ascending, false, part.firstOrderedFree);
        // In one pass: a name in the select list may hold what reads as a place of the template.
        selects << QStringLiteral("SELECT * FROM (SELECT %1, %2 AS keyset_part FROM %3%4%5 "
                                  "LIMIT %6) AS keyset_%2")
                       .arg(selectList, QString::number(tag), table,
                            conditions.isEmpty() ? QString()
                                                 : QStringLiteral(" WHERE ") +
                                                       conditions.join(QStringLiteral(" AND ")),
                            order.isEmpty() ? QString() : QStringLiteral(" ORDER BY ") + order,
                            QString::number(limit));
        statement.values << whereValues << part.values;
        ++tag;
    };
    for (const Part& part : std::as_const(beforeParts))
        add(part, before);
    for (const Part& part : std::as_const(afterParts))
        add(part, after);
    if (selects.isEmpty())
        return statement;
    const QString order = orderBy(0, true, true, true);
    // The tag by its place, not its name: a column of the table may have that name.
    statement.sql = selects.join(QStringLiteral(" UNION ALL ")) + QStringLiteral(" ORDER BY ") +
                    QString::number(selectColumns + 1) +
                    (order.isEmpty() ? QString() : QStringLiteral(", ") + order);
    return statement;
}

} // namespace platform
