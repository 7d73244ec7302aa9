#pragma once

#include <QByteArrayView>
#include <QString>

namespace platform
{

// Code pages in which interface texts are held as bytes.
enum class CodePage { Ascii = 1252, Big5 = 950, Gbk = 936 };

// Turns text held as bytes of a code page into the characters the screen shows.
QString decodeAnsi(QByteArrayView bytes, CodePage codePage);

} // namespace platform
