/*
 * Edits the stretch of rows together with its identities and the hash that finds them. The hash
 * holds offsets from the first row held, so adding or dropping rows in front means rebuilding it,
 * while appending only adds entries.
 */
#include "ui/PageCache.h"

namespace platform
{

void PageCache::clear()
{
    m_first = 0;
    m_rows.clear();
    m_identities.clear();
    m_at.clear();
    m_atStart = m_atEnd = false;
}

const PageCache::Row* PageCache::row(int row) const
{
    return contains(row) ? &m_rows.at(row - m_first) : nullptr;
}

int PageCache::find(const QString& identity) const
{
    const auto found = m_at.constFind(identity);
    return found == m_at.constEnd() ? -1 : m_first + *found;
}

void PageCache::index()
{
    m_at.clear();
    // When an identity occurs twice, the later row wins.
    for (int i = 0; i < m_identities.size(); ++i)
        m_at.insert(m_identities.at(i), i);
}

void PageCache::reset(int first, const QList<Row>& rows, const QStringList& identities,
                      bool atStart, bool atEnd)
{
    m_first = first;
    m_rows = rows;
    m_identities = identities;
    m_atStart = atStart;
    m_atEnd = atEnd;
    index();
}

void PageCache::append(const QList<Row>& rows, const QStringList& identities, bool atEnd)
{
    // Needs an identity for each row; the offset is taken before the row is added.
    for (int i = 0; i < rows.size(); ++i) {
        m_at.insert(identities.at(i), int(m_rows.size()));
        m_rows.append(rows.at(i));
        m_identities.append(identities.at(i));
    }
    m_atEnd = atEnd;
}

void PageCache::prepend(const QList<Row>& rows, const QStringList& identities, bool atStart)
{
    m_rows = rows + m_rows;
    m_identities = identities + m_identities;
    m_first -= int(rows.size());
    m_atStart = atStart;
    index();
}

void PageCache::trim(int around, int count)
{
    if (m_rows.size() <= count)
        return;
    // The early return keeps the upper bound from falling below the lower. With rows 100 to 149,
    // count 20 and around 120, from is 110: ten rows go in front and twenty behind, leaving 110 to
    // 129.
    const int from = qBound(first(), around - count / 2, end() - count);
    const int drop = from - m_first;
    if (drop > 0) {
        m_rows.remove(0, drop);
        m_identities.remove(0, drop);
        m_first = from;
        m_atStart = false;
    }
    if (m_rows.size() > count) {
        m_rows.resize(count);
        m_identities.resize(count);
        m_atEnd = false;
    }
    index();
}

} // namespace platform
