/*
 * A fixed-size top-level window that can be run modally with its own nested event loop. ShowModal
 * shows the form and waits in that loop; buttons, keys or closing reach setModalResult, which
 * stores the result and ends the wait. The loop pointer is set only while ShowModal runs, so at
 * other times a result is stored and nothing else happens.
 */
#include "ui/Form.h"

#include "ui/Application.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>

namespace platform
{

Form::Form(QWidget* owner, Border border) : QWidget(owner)
{
    // Every form has one size: on Windows its frame is the fixed one, which cannot be dragged
    // (elsewhere the fixed size hints say so).
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                            Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                            Qt::MSWindowsFixedSizeDialogHint;
    if (border == Border::Dialog)
        flags |= Qt::Dialog;
    else
        flags |= Qt::WindowMinimizeButtonHint;
    setWindowFlags(flags);
    setAttribute(Qt::WA_DeleteOnClose, false);
}

Form::~Form()
{
    if (m_loop)
        m_loop->exit();
}

void Form::setClientSize(int width, int height)
{
    setFixedSize(width, height);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // In an area of 1920 by 1040 at the origin the centre is (959, 519), so a 400 by 300 form
        // goes to (759, 369).
        move(area.center() - QPoint(width / 2, height / 2));
    }
}

namespace
{
std::function<bool(Form*)>& modalCheck()
{
    static std::function<bool(Form*)> check;
    return check;
}
} // namespace

void Form::setModalCheck(std::function<bool(Form*)> check)
{
    modalCheck() = std::move(check);
}

ModalResult Form::ShowModal()
{
    m_modalResult = mrNone;
    if (Application::Terminated())
        return mrCancel;
    if (modalCheck() && !modalCheck()(this)) {
        m_modalResult = mrCancel;
        return m_modalResult;
    }
    Application* app = Application::instance();
    setWindowModality(Qt::ApplicationModal);
    show();
    QEventLoop loop;
    m_loop = &loop;
    if (app)
        app->modalStarted(this);
    // FormShow has already run inside show() and may have set a result. The exit it asked for came
    // before exec, which would forget it and wait on, so the loop is then not entered.
    if (m_modalResult == mrNone)
        loop.exec(QEventLoop::DialogExec);
    if (app)
        app->modalEnded(this);
    m_loop = nullptr;
    hide();
    setWindowModality(Qt::NonModal);
    Application::activateAfterModal(parentWidget());
    // A loop ended without a result counts as a cancel, and termination overrides even a result
    // already chosen.
    if (m_modalResult == mrNone || Application::Terminated())
        m_modalResult = mrCancel;
    return m_modalResult;
}

void Form::setModalResult(ModalResult result)
{
    m_modalResult = result;
    if (m_loop && result != mrNone)
        m_loop->exit();
}

void Form::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous shows come from the window system, such as a restore after minimizing, and do
    // not run FormShow again.
    if (!event->spontaneous())
        Application::guard([this] { FormShow(); });
}

void Form::closeEvent(QCloseEvent* event)
{
    Application::guard([this] { FormClose(); });
    // FormClose comes first, so a result it sets is kept.
    if (m_loop && m_modalResult == mrNone)
        setModalResult(mrCancel);
    event->accept();
}

void Form::keyPressEvent(QKeyEvent* event)
{
    // Shift and the keypad modifier still count as plain.
    const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    if (plain && event->key() == Qt::Key_Escape && m_cancelButton && m_cancelButton->isEnabled()) {
        m_cancelButton->click();
        return;
    }
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        if (auto* focused = qobject_cast<QPushButton*>(focusWidget())) {
            focused->click();
            return;
        }
        if (m_defaultButton && m_defaultButton->isEnabled()) {
            m_defaultButton->click();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

} // namespace platform
