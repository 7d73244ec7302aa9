#include "text/AnsiText.h"

#include <windows.h>

namespace platform
{

// Qt without ICU knows no Big5 or GBK on Windows; the system's own code pages do.
QString decodeAnsi(QByteArrayView bytes, CodePage codePage)
{
    if (codePage == CodePage::Ascii || bytes.isEmpty())
        return QString::fromLatin1(bytes);
    const UINT page = UINT(codePage);
    const int size = MultiByteToWideChar(page, 0, bytes.data(), int(bytes.size()), nullptr, 0);
    if (size <= 0)
        return {};
    QString text(size, Qt::Uninitialized);
    MultiByteToWideChar(page, 0, bytes.data(), int(bytes.size()),
                        reinterpret_cast<wchar_t*>(text.data()), size);
    return text;
}

} // namespace platform
