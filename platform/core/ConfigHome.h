#pragma once

#include <QString>

namespace platform
{

// The user's configuration folder: on Linux $XDG_CONFIG_HOME when it is an absolute path, else
// ~/.config; on Windows the roaming application data folder (%APPDATA%).
QString configHome();
// The folder of configuration shared by every account of the computer: /etc on Linux,
// %ProgramData% on Windows.
QString systemConfigHome();

} // namespace platform
