#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>

namespace platform
{

// A stored value that does not read back as it is stored: on SQLite a text whose bytes are not
// UTF-8, on PostgreSQL the server's own text of a date-time that the driver cuts to
// milliseconds. The cursor keeps it, so that a seek or a write binds exactly what is stored; as
// text it shows the bytes, those it cannot read as replacement characters.
struct RawText {
    QByteArray bytes;
    QString toString() const { return QString::fromUtf8(bytes); }
    friend bool operator==(const RawText& a, const RawText& b) { return a.bytes == b.bytes; }
};

} // namespace platform

Q_DECLARE_METATYPE(platform::RawText)
