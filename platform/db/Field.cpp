#include "db/Table.h"

namespace platform
{

bool Field::IsNull() const
{
    const QVariant v = m_table->value(m_column);
    return v.isNull() || (v.typeId() == QMetaType::QString && v.toString().isEmpty());
}

QString Field::AsString() const
{
    const QVariant v = m_table->value(m_column);
    if (v.isNull())
        return {};
    if (v.typeId() == QMetaType::QDate)
        return v.toDate().toString(Qt::ISODate);
    return v.toString();
}

int Field::AsInteger() const
{
    return m_table->value(m_column).toInt();
}

QDate Field::AsDateTime() const
{
    const QVariant v = m_table->value(m_column);
    if (v.isNull())
        return {};
    if (v.typeId() == QMetaType::QDate)
        return v.toDate();
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime().date();
    return QDate::fromString(v.toString().left(10), Qt::ISODate);
}

QVariant Field::AsVariant() const
{
    return m_table->value(m_column);
}

void Field::setAsString(const QString& text)
{
    m_table->setValue(m_column, text);
}

void Field::setAsInteger(int value)
{
    m_table->setValue(m_column, value);
}

void Field::setAsDateTime(const QDate& day)
{
    m_table->setValue(m_column, day);
}

void Field::Clear()
{
    m_table->setValue(m_column, QVariant());
}

} // namespace platform
