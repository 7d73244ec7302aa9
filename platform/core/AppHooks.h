#pragma once

#include <QString>

#include <exception>
#include <functional>

namespace platform::hooks
{

// What code below the window layer may ask of the application: show an error box or a plain
// message box, report an error to the program-wide handler, request the end of the program. The
// application object installs the real ones; without it the error goes to the standard error
// stream.
void setShowError(std::function<void(const QString&)> showError);
void setShowMessage(std::function<void(const QString&)> showMessage);
void setTerminate(std::function<void()> terminate);

void showError(const QString& text);
void showMessage(const QString& text);
void reportException(const std::exception& error);
void terminate();

} // namespace platform::hooks
