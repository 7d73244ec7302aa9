#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>

namespace platform
{

// The rows a grid has read: one unbroken stretch of the order, placed at the grid's rows
// [first, end). A stretch read next to it grows it; one read elsewhere replaces it, so that the
// rows shown side by side were always read side by side. It knows whether it reaches the start
// or the end of the order, and finds a row by its identity.
class PageCache
{
public:
    using Row = QList<QVariant>;

    void clear();
    bool isEmpty() const { return m_rows.isEmpty(); }
    int first() const { return m_first; }
    int end() const { return m_first + int(m_rows.size()); }
    bool atStart() const { return m_atStart; }
    bool atEnd() const { return m_atEnd; }
    bool contains(int row) const { return row >= first() && row < end(); }
    // nullptr when the row is not held.
    const Row* row(int row) const;
    // The grid row of the row with this identity; -1 when not held.
    int find(const QString& identity) const;

    void reset(int first, const QList<Row>& rows, const QStringList& identities, bool atStart,
               bool atEnd);
    void append(const QList<Row>& rows, const QStringList& identities, bool atEnd);
    // Rows read backwards from the first one, given in ascending order.
    void prepend(const QList<Row>& rows, const QStringList& identities, bool atStart);
    // The same rows at other grid rows.
    void shift(int by) { m_first += by; }
    // Keeps at most `count` rows, those nearest the given grid row.
    void trim(int around, int count);

private:
    void index();

    int m_first = 0;
    QList<Row> m_rows;
    QStringList m_identities;
    QHash<QString, int> m_at; // identity -> offset in m_rows
    bool m_atStart = false;
    bool m_atEnd = false;
};

} // namespace platform
