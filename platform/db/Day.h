#pragma once

#include <QDate>
#include <QVariant>

namespace platform
{

// The day a stored value holds as the engine reads it: a day, the day of a date-time, or text
// in the forms SQLite programs keep days in (YYYY-MM-DD, maybe with a time of day). Anything
// else, a day the driver could not read included, gives an invalid date.
QDate readDay(const QVariant& value);

} // namespace platform
