/*
 * Names the user's and the shared configuration folder on POSIX systems, without checking that
 * either exists.
 */
#include "core/ConfigHome.h"

#include <QDir>

namespace platform
{

QString configHome()
{
    const QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        return QDir::homePath() + QStringLiteral("/.config");
    return base;
}

QString systemConfigHome()
{
    return QStringLiteral("/etc");
}

} // namespace platform
