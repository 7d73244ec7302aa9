#pragma once

// Internal to the table cursor's files.
#include "db/Table.h"

#include <QStringList>
#include <QVariantList>

namespace platform
{

// A conjunction of SQL conditions and the values bound to their placeholders, in order.
struct Table::Condition {
    QStringList parts;
    QVariantList values;

    void add(const QString& part) { parts << part; }
    void add(const QString& part, const QVariant& value)
    {
        parts << part;
        values << value;
    }
    QString whereSql() const
    {
        return parts.isEmpty() ? QString() : QStringLiteral(" WHERE ") + parts.join(" AND ");
    }
};

} // namespace platform
