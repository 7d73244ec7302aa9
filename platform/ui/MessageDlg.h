#pragma once

#include "ui/ModalResult.h"

#include <QList>
#include <QString>

#include <functional>

namespace platform
{

// Plain: no icon, the application's title as caption.
enum class MsgDlgType { Warning, Error, Information, Confirmation, Plain };

enum MsgDlgBtn { mbNone = 0, mbYes = 1, mbNo = 2, mbOK = 4, mbCancel = 8 };
using MsgDlgButtons = int;

// A modal message box: the title and button captions are the platform's own ("Error",
// "Confirm", "&Yes", "&No", "OK") and stay English. Gives the button pressed; mrCancel for
// Escape without a No or Cancel button, for the close box, and for any box met by a pending
// end request.
ModalResult MessageDlg(const QString& text, MsgDlgType type, MsgDlgButtons buttons,
                       int helpContext = 0, MsgDlgBtn defaultButton = mbNone);

// Seam for tests: every box is recorded, and answers queued in advance are taken instead of
// showing the box.
class MessageBoxes
{
public:
    struct Shown {
        QString caption;
        QString text;
        MsgDlgType type;
        MsgDlgButtons buttons;
        ModalResult result;
    };

    static void setNextAnswer(ModalResult answer);
    // With no queued answer, a box is not shown: it gives Cancel and goes to the handler, with
    // which a test fails where the box came up instead of waiting.
    static void setNeverBlock(bool neverBlock);
    static void setUnansweredHandler(std::function<void(const Shown&)> handler);
    static const QList<Shown>& shown();
    static void clear();
};

} // namespace platform
