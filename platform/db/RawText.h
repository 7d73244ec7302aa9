#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>

namespace platform
{

// A stored text that does not read back as it is stored (bytes that are not UTF-8). The cursor
// keeps its bytes, so that a seek or a write binds exactly what is stored; as text it shows the
// bytes it cannot read as replacement characters.
struct RawText {
    QByteArray bytes;
    QString toString() const { return QString::fromUtf8(bytes); }
    friend bool operator==(const RawText& a, const RawText& b) { return a.bytes == b.bytes; }
};

} // namespace platform

Q_DECLARE_METATYPE(platform::RawText)
