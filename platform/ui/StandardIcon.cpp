/*
 * Asks the style only when the static hash has no entry, so a later style change leaves icons
 * already made.
 */
#include "ui/StandardIcon.h"

#include <QApplication>
#include <QHash>

namespace platform
{

QIcon standardIcon(QStyle::StandardPixmap which)
{
    static QHash<int, QIcon> made;
    if (const auto found = made.constFind(which); found != made.constEnd())
        return *found;
    return *made.insert(which, QApplication::style()->standardIcon(which));
}

} // namespace platform
