#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>

namespace platform
{

// One read of a keyset step as a value: the rows just before a key and the rows from it on, in
// the order of the key columns with empty values (NULL) lowest, as one statement. Each side is
// split where a column may be empty, so that every part is a range of an ordinary index, read in
// its order and cut by its own LIMIT; the parts come back together in the order, each row
// tagged with its part in the last column (see isBefore).
struct KeysetQuery {
    struct Column {
        QString sql;   // as the statement names it
        bool nullable; // may hold NULL
        int position;  // 1-based place in the select list
    };
    enum class Anchor { Start, End, Key };

    QString selectList;
    int selectColumns = 0; // how many columns selectList names
    QString table;
    QStringList where; // the cursor's restriction, bound by whereValues
    QVariantList whereValues;
    QList<Column> key;
    // PostgreSQL puts NULL last in an ascending order, SQLite first.
    bool engineSortsNullLast = false;
    // Where a value of the key goes into the statement ("?" unless said otherwise).
    std::function<QString(const QVariant&)> mark;

    // The rows before the anchor (at most `before`, the nearest) and from it on (at most
    // `after`; inclusive: the key's own row too), in ascending order. Start has nothing before
    // it, End nothing after it.
    struct Statement {
        QString sql;
        QVariantList values;
        int beforeParts = 0; // rows whose tag is below this are the rows before the anchor
        int tagColumn = 0;   // 0-based, after the select list
    };
    Statement read(Anchor anchor, const QVariantList& at, bool inclusive, int before,
                   int after) const;

private:
    struct Part {
        QStringList conditions;
        QVariantList values;
        int firstOrdered; // key columns from here on order the part
        bool ascending;
        bool firstOrderedFree = false; // no condition keeps that column from NULL
    };
    void equalPrefixes(const QVariantList& at, QList<QStringList>& prefixes,
                       QList<QVariantList>& values) const;
    QString rowCompared(const QVariantList& at, int from, const QString& op) const;
    QList<Part> partsAfter(const QVariantList& at, bool inclusive) const;
    QList<Part> partsBefore(const QVariantList& at) const;
    QList<Part> allParts(bool ascending) const;
    QString markOf(const QVariant& value) const;
    QString orderBy(int from, bool ascending, bool byPosition, bool firstFree) const;
};

} // namespace platform
