/*
 * Relays the changed signal of one table at a time, disconnecting the previous table first.
 */
#include "db/DataSource.h"

#include "db/Table.h"

namespace platform
{

void DataSource::setDataSet(Table* table)
{
    if (m_table)
        disconnect(m_table, nullptr, this, nullptr);
    m_table = table;
    if (m_table)
        connect(m_table, &Table::changed, this, &DataSource::dataChanged);
}

} // namespace platform
