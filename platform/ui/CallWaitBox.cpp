#include "ui/CallWaitBox.h"

#include "ui/Application.h"

#include <QApplication>
#include <QEventLoop>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QStyle>
#include <QTimer>

#include <memory>

namespace platform
{

namespace
{

CallWaitBox::Texts g_texts;

// The wait shown inside the window the operator works in, over its controls: a new window would
// depend on the window manager to be drawn and given the keyboard while the program waits. Its
// button, Esc, Enter and Space give up; the panel goes only with the call.
class WaitPanel : public QFrame
{
public:
    WaitPanel(QWidget* owner, PendingCall& call) : QFrame(owner), m_call(call)
    {
        setObjectName(QStringLiteral("databaseWaitBox"));
        if (!owner) {
            setWindowTitle(Application::instance() ? Application::instance()->title()
                                                   : QApplication::applicationName());
        }
        setFrameStyle(QFrame::Box | QFrame::Raised);
        setLineWidth(2);
        setAutoFillBackground(true);
        auto* layout = new QHBoxLayout(this);
        auto* icon = new QLabel(this);
        icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
        layout->addWidget(icon);
        m_label = new QLabel(g_texts.waiting, this);
        m_label->setObjectName(QStringLiteral("waitText"));
        layout->addWidget(m_label);
        m_giveUp = new QPushButton(g_texts.giveUp, this);
        layout->addWidget(m_giveUp);
        connect(m_giveUp, &QPushButton::clicked, this, [this] { giveUp(); });
        adjustSize();
        if (owner)
            move((owner->width() - width()) / 2, (owner->height() - height()) / 2);
    }

    QString text() const { return m_label->text(); }
    QPushButton* button() const { return m_giveUp; }

    void giveUp()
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

// While the panel shows, the operator's input reaches it alone.
class InputToPanel : public QObject
{
public:
    explicit InputToPanel(WaitPanel* panel) : m_panel(panel) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress: {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter ||
                key == Qt::Key_Space)
                m_panel->giveUp();
            return true;
        }
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::Wheel:
        case QEvent::Close:
            return true;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
            return !isPanel(watched);
        default:
            return false;
        }
    }

private:
    bool isPanel(QObject* object) const
    {
        for (; object; object = object->parent()) {
            if (object == m_panel)
                return true;
        }
        return false;
    }

    WaitPanel* m_panel;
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

    QWidget* owner = QApplication::activeWindow();
    const QPointer<QWidget> focused = QApplication::focusWidget();
    {
        WaitPanel panel(owner, call);
        InputToPanel inputToPanel(&panel);
        qApp->installEventFilter(&inputToPanel);
        const auto removeFilter =
            qScopeGuard([&inputToPanel] { qApp->removeEventFilter(&inputToPanel); });
        panel.show();
        panel.raise();
        panel.button()->setFocus();
        if (!call.waitFor(0))
            loop.exec();
    }
    if (focused)
        focused->setFocus();
}

} // namespace platform
