#include "ui/CallWaitBox.h"

#include "ui/Application.h"
#include "ui/StandardIcon.h"

#include <QApplication>
#include <QEventLoop>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QStyle>
#include <QTimer>
#include <QWindow>

#include <memory>

namespace platform
{

namespace
{

CallWaitBox::Texts g_texts;

// The wait shown inside the window the operator works in, over its controls: a new window would
// depend on the window manager to be drawn while the program waits. Its button (also by its
// access key), Esc and Space give up; the panel goes only with the call. It takes no focus, so
// that the window's controls are neither left nor entered.
class WaitPanel : public QFrame
{
public:
    WaitPanel(QWidget* owner, PendingCall& call) : QFrame(owner), m_call(call)
    {
        setObjectName(QStringLiteral("databaseWaitBox"));
        setFrameStyle(QFrame::Box | QFrame::Raised);
        setLineWidth(2);
        setAutoFillBackground(true);
        auto* layout = new QHBoxLayout(this);
        auto* icon = new QLabel(this);
        icon->setPixmap(standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
        layout->addWidget(icon);
        m_label = new QLabel(g_texts.waiting, this);
        m_label->setObjectName(QStringLiteral("waitText"));
        layout->addWidget(m_label);
        m_giveUp = new QPushButton(g_texts.giveUp, this);
        m_giveUp->setFocusPolicy(Qt::NoFocus);
        layout->addWidget(m_giveUp);
        connect(m_giveUp, &QPushButton::clicked, this, [this] { giveUp(); });
        adjustSize();
        // In a narrow window the text takes more lines, so that the button stays in sight.
        const int room = owner->width() - 8;
        if (width() > room) {
            m_label->setWordWrap(true);
            resize(room, layout->totalHeightForWidth(room));
        }
        move((owner->width() - width()) / 2, (owner->height() - height()) / 2);
    }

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

// While the panel shows, the operator's input to its window reaches the panel alone: keys give
// up or are dropped, the mouse works on the panel only. Other windows (a box opened meanwhile)
// are left alone. Until armed, it drops input to the window without giving up: what was typed
// before the panel showed is not an answer to it.
class InputToPanel : public QObject
{
public:
    InputToPanel(QWidget* owner, WaitPanel* panel) : m_owner(owner), m_panel(panel) {}
    void arm() { m_armed = true; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress: {
            if (!inOwner(watched))
                return false;
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (m_armed && (key == Qt::Key_Escape || key == Qt::Key_Space))
                m_panel->giveUp();
            return true;
        }
        case QEvent::Shortcut: // the panel's button keeps its access key, once armed
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::InputMethod:
        case QEvent::Close:
            return inOwner(watched) && !(m_armed && inPanel(watched));
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            const bool dropped = dropsPointer(watched);
            if (dropped)
                m_droppedButtons |= static_cast<QMouseEvent*>(event)->button();
            return dropped;
        }
        case QEvent::MouseButtonRelease: {
            // Dropped with its press; one whose press came before the wait goes through.
            const Qt::MouseButton button = static_cast<QMouseEvent*>(event)->button();
            if (!isWidget(watched) || !(m_droppedButtons & button))
                return false;
            m_droppedButtons &= ~button;
            return true;
        }
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
            return dropsPointer(watched);
        default:
            return false;
        }
    }

private:
    static bool isWidget(QObject* object) { return qobject_cast<QWidget*>(object) != nullptr; }

    // Pointer input is judged at the widget it reaches: the window hands it on to the widget
    // under the pointer, which may be the panel.
    bool dropsPointer(QObject* watched) const
    {
        return isWidget(watched) && inOwner(watched) && !(m_armed && inPanel(watched));
    }

    bool inPanel(QObject* object) const
    {
        for (; object; object = object->parent()) {
            if (object == m_panel)
                return true;
        }
        return false;
    }

    bool inOwner(QObject* object) const
    {
        if (auto* widget = qobject_cast<QWidget*>(object))
            return widget->window() == m_owner;
        return object == static_cast<QObject*>(m_owner->windowHandle());
    }

    QWidget* m_owner;
    WaitPanel* m_panel;
    bool m_armed = false;
    Qt::MouseButtons m_droppedButtons;
};

// The window the operator works in: the active one, else the main form.
QWidget* waitOwner()
{
    if (QWidget* active = QApplication::activeModalWidget())
        return active;
    if (QWidget* active = QApplication::activeWindow())
        return active;
    QWidget* main = Application::mainForm();
    return main && main->isVisible() ? main : nullptr;
}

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

    QWidget* owner = waitOwner();
    if (!owner) { // no window to show it in: the busy cursor alone
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        return;
    }
    WaitPanel panel(owner, call);
    InputToPanel inputToPanel(owner, &panel);
    qApp->installEventFilter(&inputToPanel);
    const auto removeFilter =
        qScopeGuard([&inputToPanel] { qApp->removeEventFilter(&inputToPanel); });
    panel.show();
    panel.raise();
    // Input held back until now goes, unanswered.
    QCoreApplication::processEvents();
    inputToPanel.arm();
    if (!call.waitFor(0))
        loop.exec();
}
} // namespace platform
