#include "ui/CallWaitBox.h"

#include "ui/Application.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace platform
{

namespace
{

CallWaitBox::Texts g_texts;

// Esc and the title bar's close give up, as the button does; the box goes only with the call.
class WaitDialog : public QDialog
{
public:
    WaitDialog(QWidget* owner, PendingCall& call) : QDialog(owner), m_call(call)
    {
        setObjectName(QStringLiteral("databaseWaitBox"));
        setWindowTitle(Application::instance() ? Application::instance()->title()
                                               : QApplication::applicationName());
        setWindowModality(Qt::ApplicationModal);
        setWindowFlag(Qt::WindowContextHelpButtonHint, false);
        auto* layout = new QVBoxLayout(this);
        m_label = new QLabel(g_texts.waiting, this);
        layout->addWidget(m_label);
        auto* buttons = new QDialogButtonBox(this);
        m_giveUp = buttons->addButton(g_texts.giveUp, QDialogButtonBox::RejectRole);
        m_giveUp->setDefault(true);
        layout->addWidget(buttons);
        connect(m_giveUp, &QPushButton::clicked, this, [this] { reject(); });
        m_giveUp->setFocus();
    }

    void reject() override
    {
        if (!m_giveUp->isEnabled())
            return;
        m_giveUp->setEnabled(false);
        m_label->setText(g_texts.givingUp);
        m_call.giveUp();
    }

private:
    PendingCall& m_call;
    QLabel* m_label = nullptr;
    QPushButton* m_giveUp = nullptr;
};

} // namespace

void CallWaitBox::setTexts(const Texts& texts)
{
    g_texts = texts;
}

CallWaitBox::Texts CallWaitBox::texts()
{
    return g_texts;
}

void CallWaitBox::wait(PendingCall& call)
{
    if (call.waitFor(kBusyCursorAfterMs))
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const auto restoreCursor = qScopeGuard([] { QApplication::restoreOverrideCursor(); });

    QEventLoop loop;
    // The call's thread posts the end to the application object, which outlives this wait; the
    // loop is looked for there, on this thread, and may be gone by then.
    struct Waiting {
        QEventLoop* loop = nullptr;
    };
    auto waiting = std::make_shared<Waiting>(Waiting{&loop});
    const auto ended = qScopeGuard([waiting] { waiting->loop = nullptr; });
    call.whenDone([waiting] {
        QMetaObject::invokeMethod(
            qApp,
            [waiting] {
                if (waiting->loop)
                    waiting->loop->exit(0);
            },
            Qt::QueuedConnection);
    });

    QTimer boxDue;
    boxDue.setSingleShot(true);
    QObject::connect(&boxDue, &QTimer::timeout, &loop, [&loop] { loop.exit(1); });
    boxDue.start(kBoxAfterMs - kBusyCursorAfterMs);
    if (loop.exec(QEventLoop::ExcludeUserInputEvents) == 0 || call.waitFor(0))
        return;

    QPointer<QWidget> owner = QApplication::activeWindow();
    {
        WaitDialog box(owner, call);
        box.show();
        box.raise();
        box.activateWindow();
        if (!call.waitFor(0))
            loop.exec();
    }
    Application::activateAfterModal(owner);
}

} // namespace platform
