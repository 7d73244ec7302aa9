#pragma once

#include <QIcon>
#include <QStyle>

namespace platform
{

// The application style's icon, made once per process: a style builds a new icon from its
// files on every call, which every form that opens would pay again.
QIcon standardIcon(QStyle::StandardPixmap which);

} // namespace platform
