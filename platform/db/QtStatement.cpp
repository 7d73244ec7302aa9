/*
 * Prepares a Qt query and keeps its column count once asked.
 */
#include "db/QtStatement.h"

#include <QSqlRecord>

namespace platform
{

bool QtStatement::prepare(const QString& sql)
{
    m_sql = sql;
    // Must come before prepare(); spares caching rows already read.
    m_query.setForwardOnly(true);
    return m_query.prepare(sql);
}

int QtStatement::columnCount()
{
    // Negative means not yet counted.
    if (m_columns < 0)
        m_columns = m_query.record().count();
    return m_columns;
}

} // namespace platform
