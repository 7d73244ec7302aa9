#pragma once

#include "db/CallWaiter.h"

#include <QString>

namespace platform
{

// How the windows spend a database call that takes long: after a moment the busy cursor; after
// about a second a panel over the active window that says the program waits for the database
// server, with a button (and Esc, Space or its access key) to give the action up. Until the
// panel shows, input waits; when it shows, what was typed before is dropped, and while it shows
// the window takes no other input. Timers and paints go on, and a call they ask meanwhile finds
// the connection busy (DatabaseBusy).
class CallWaitBox : public CallWaiter
{
public:
    static constexpr int kBusyCursorAfterMs = 100;
    static constexpr int kBoxAfterMs = 1000;

    struct Texts {
        QString waiting = QStringLiteral("Waiting for the database server...");
        QString giveUp = QStringLiteral("&Give up");
        QString givingUp = QStringLiteral("Giving up...");
    };
    // The box's texts in the program's language.
    static void setTexts(const Texts& texts);
    static Texts texts();

    void wait(PendingCall& call) override;
};

} // namespace platform
