#include "core/ConfigHome.h"

#include <QDir>

namespace platform
{

namespace
{

// A folder the system names in the environment, in the form Qt writes paths.
QString folderFromEnvironment(const char* name, const QString& fallback)
{
    const QString folder = qEnvironmentVariable(name);
    return folder.isEmpty() ? fallback : QDir::fromNativeSeparators(folder);
}

} // namespace

QString configHome()
{
    return folderFromEnvironment("APPDATA", QDir::homePath() + QStringLiteral("/AppData/Roaming"));
}

QString systemConfigHome()
{
    return folderFromEnvironment("ProgramData", QStringLiteral("C:/ProgramData"));
}

} // namespace platform
