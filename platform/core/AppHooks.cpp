/*
 * Keeps three replaceable callbacks, for errors, messages and the end of the program, and forwards
 * calls to them. Setting one replaces the one before, and setting an empty function removes it.
 * Without a callback both text calls write to standard error, while terminate does nothing.
 */
#include "core/AppHooks.h"

#include "core/Error.h"

#include <cstdio>

namespace platform::hooks
{

namespace
{
// The static is built on first use, so a hook can be set even during static initialisation of
// another source file.
std::function<void(const QString&)>& showErrorHook()
{
    static std::function<void(const QString&)> hook;
    return hook;
}
std::function<void(const QString&)>& showMessageHook()
{
    static std::function<void(const QString&)> hook;
    return hook;
}
std::function<void()>& terminateHook()
{
    static std::function<void()> hook;
    return hook;
}
} // namespace

void setShowError(std::function<void(const QString&)> showError)
{
    showErrorHook() = std::move(showError);
}

void setShowMessage(std::function<void(const QString&)> showMessage)
{
    showMessageHook() = std::move(showMessage);
}

void setTerminate(std::function<void()> terminate)
{
    terminateHook() = std::move(terminate);
}

void showError(const QString& text)
{
    if (showErrorHook())
        showErrorHook()(text);
    else
        std::fprintf(stderr, "%s\n", qPrintable(text));
}

void showMessage(const QString& text)
{
    if (showMessageHook())
        showMessageHook()(text);
    else
        std::fprintf(stderr, "%s\n", qPrintable(text));
}

void reportException(const std::exception& error)
{
    showError(errorText(error));
}

void terminate()
{
    if (terminateHook())
        terminateHook()();
}

} // namespace platform::hooks
