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

inline bool sameValue(const QVariant& a, const QVariant& b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() && b.isNull();
    return a == b || a.toString() == b.toString();
}

// A text that may not have read back as it is stored: only one with characters beyond ASCII can
// come from bytes that are not UTF-8.
inline bool beyondAscii(const QVariant& value)
{
    if (value.typeId() != QMetaType::QString)
        return false;
    for (const QChar c : value.toString()) {
        if (c.unicode() >= 0x80)
            return true;
    }
    return false;
}

// Orders two keys roughly as the server does (empty values first), for guesses only.
bool roughlyBefore(const QVariantList& a, const QVariantList& b);

} // namespace platform
