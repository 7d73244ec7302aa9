/*
 * Decodes Big5 and GBK through Qt's converters, anything else as Latin-1, one character per byte.
 */
#include "text/AnsiText.h"

#include <QStringDecoder>

namespace platform
{

QString decodeAnsi(QByteArrayView bytes, CodePage codePage)
{
    switch (codePage) {
    case CodePage::Big5:
        // Stateless, so no partial character waits for another call.
        return QStringDecoder("Big5", QStringDecoder::Flag::Stateless).decode(bytes);
    case CodePage::Gbk:
        return QStringDecoder("GBK", QStringDecoder::Flag::Stateless).decode(bytes);
    case CodePage::Ascii:
        break;
    }
    return QString::fromLatin1(bytes);
}

} // namespace platform
