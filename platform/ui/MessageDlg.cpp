/*
 * Settles a message box by the first of these that applies: a pending end request, an answer
 * queued in advance, the never-block switch, or a real QMessageBox run until it closes. Whichever
 * it is, the box is recorded with its result before the caller gets that result. The queue,
 * switch, handler and record are shared by the whole process without a lock: MessageBoxes sets
 * them up and MessageDlg uses them. Clearing empties the queue and the record but leaves the
 * switch and the handler as set.
 */
#include "ui/MessageDlg.h"

#include "ui/Application.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QQueue>

namespace platform
{

namespace
{

QQueue<ModalResult>& queuedAnswers()
{
    static QQueue<ModalResult> answers;
    return answers;
}

bool g_neverBlock = false;

std::function<void(const MessageBoxes::Shown&)>& unansweredHandler()
{
    static std::function<void(const MessageBoxes::Shown&)> handler;
    return handler;
}

QList<MessageBoxes::Shown>& shownBoxes()
{
    static QList<MessageBoxes::Shown> boxes;
    return boxes;
}

QString captionFor(MsgDlgType type)
{
    switch (type) {
    case MsgDlgType::Warning:
        return QStringLiteral("Warning");
    case MsgDlgType::Error:
        return QStringLiteral("Error");
    case MsgDlgType::Information:
        return QStringLiteral("Information");
    case MsgDlgType::Confirmation:
        return QStringLiteral("Confirm");
    case MsgDlgType::Plain:
        return Application::instance() ? Application::instance()->title() : QString();
    }
    return {};
}

QMessageBox::Icon iconFor(MsgDlgType type)
{
    switch (type) {
    case MsgDlgType::Warning:
        return QMessageBox::Warning;
    case MsgDlgType::Error:
        return QMessageBox::Critical;
    case MsgDlgType::Information:
        return QMessageBox::Information;
    case MsgDlgType::Confirmation:
        return QMessageBox::Question;
    case MsgDlgType::Plain:
        break;
    }
    return QMessageBox::NoIcon;
}

ModalResult runRealBox(const QString& caption, const QString& text, MsgDlgType type,
                       MsgDlgButtons buttons, MsgDlgBtn defaultButton)
{
    QMessageBox box(iconFor(type), caption, text, QMessageBox::NoButton,
                    QApplication::activeWindow());
    struct Choice {
        MsgDlgBtn button;
        const char* caption;
        QMessageBox::ButtonRole role;
        ModalResult result;
    };
    // Order matters: buttons are added in this order, and the first one present becomes the
    // default when none was asked for. For mbYes | mbNo | mbCancel, 11, that is Yes, with Cancel
    // as escape.
    static const Choice choices[] = {
        {mbYes, "&Yes", QMessageBox::YesRole, mrYes},
        {mbNo, "&No", QMessageBox::NoRole, mrNo},
        {mbOK, "OK", QMessageBox::AcceptRole, mrOk},
        {mbCancel, "Cancel", QMessageBox::RejectRole, mrCancel},
    };
    QList<QPair<QAbstractButton*, ModalResult>> made;
    QPushButton* first = nullptr;
    QPushButton* escape = nullptr;
    for (const Choice& c : choices) {
        if (!(buttons & c.button))
            continue;
        QPushButton* b = box.addButton(QString::fromLatin1(c.caption), c.role);
        made.append({b, c.result});
        if (!first)
            first = b;
        if (c.button == defaultButton)
            box.setDefaultButton(b);
        // No answers Escape when there is no Cancel; a lone OK does too.
        if (c.button == mbCancel || (c.button == mbNo && !(buttons & mbCancel)))
            escape = b;
    }
    if (!box.defaultButton() && first)
        box.setDefaultButton(first);
    if (!escape && made.size() == 1)
        escape = first;
    box.setEscapeButton(escape);
    box.exec();
    Application::activateAfterModal(box.parentWidget());
    // An end request that came while the box was open outranks the button pressed.
    if (Application::Terminated())
        return mrCancel;
    for (const auto& [button, result] : made) {
        if (box.clickedButton() == button)
            return result;
    }
    // With no buttons asked for, Qt adds an OK of its own, which is not in made and so ends here.
    return mrCancel;
}

} // namespace

ModalResult MessageDlg(const QString& text, MsgDlgType type, MsgDlgButtons buttons,
                       int /*helpContext*/, MsgDlgBtn defaultButton)
{
    const QString caption = captionFor(type);
    // Stays the result for a pending end request and for an unanswered box; the former leaves
    // queued answers in the queue.
    ModalResult result = mrCancel;
    bool unanswered = false;
    if (Application::Terminated()) {
        // A pending end request closes every box at once.
    } else if (!queuedAnswers().isEmpty()) {
        result = queuedAnswers().dequeue();
    } else if (g_neverBlock) {
        unanswered = true;
    } else {
        result = runRealBox(caption, text, type, buttons, defaultButton);
    }
    // Recorded once the result is known, so a box raised while this one was open comes before it
    // in the list.
    shownBoxes().append({caption, text, type, buttons, result});
    // The handler gets a reference into the list, good only until the list changes.
    if (unanswered && unansweredHandler())
        unansweredHandler()(shownBoxes().constLast());
    return result;
}

void MessageBoxes::setNextAnswer(ModalResult answer)
{
    // Taken first in, first out, and not checked against the buttons the box offers.
    queuedAnswers().enqueue(answer);
}

void MessageBoxes::setNeverBlock(bool neverBlock)
{
    g_neverBlock = neverBlock;
}

void MessageBoxes::setUnansweredHandler(std::function<void(const Shown&)> handler)
{
    unansweredHandler() = std::move(handler);
}

const QList<MessageBoxes::Shown>& MessageBoxes::shown()
{
    return shownBoxes();
}

void MessageBoxes::clear()
{
    queuedAnswers().clear();
    shownBoxes().clear();
}

} // namespace platform
