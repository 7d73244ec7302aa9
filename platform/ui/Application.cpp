#include "ui/Application.h"

#include "core/AppHooks.h"
#include "core/Error.h"
#include "ui/CallWaitBox.h"
#include "ui/Form.h"
#include "ui/MessageDlg.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace platform
{

namespace
{
Application* g_instance = nullptr;
CallWaitBox g_callWaitBox;

void showErrorBox(const QString& text)
{
    MessageDlg(text, MsgDlgType::Error, mbOK);
}
} // namespace

Application::Application()
{
    g_instance = this;
    hooks::setShowError(showErrorBox);
    hooks::setShowMessage([](const QString& text) { MessageDlg(text, MsgDlgType::Plain, mbOK); });
    hooks::setTerminate([this] { Terminate(); });
    CallWaiter::install(&g_callWaitBox);
}

Application::~Application()
{
    if (g_instance == this) {
        g_instance = nullptr;
        hooks::setShowError({});
        hooks::setShowMessage({});
        hooks::setTerminate({});
        CallWaiter::install(nullptr);
    }
}

Application* Application::instance()
{
    return g_instance;
}

void Application::setTitle(const QString& title)
{
    m_title = title;
    // The program's name for the window system (the X window class, the task bar's grouping).
    // Not the display name: Qt appends that to every window title on X11, and each window shows
    // its own caption only.
    QCoreApplication::setApplicationName(title);
}

void Application::Terminate()
{
    m_terminated = true;
    // Taken by whichever loop runs next: the main loop or a modal one.
    QTimer::singleShot(0, this, &Application::endModalLoops);
}

bool Application::Terminated()
{
    return g_instance && g_instance->m_terminated;
}

void Application::endModalLoops()
{
    for (const QPointer<Form>& form : std::as_const(m_modalForms)) {
        if (form)
            form->setModalResult(mrCancel);
    }
    // Message boxes and other dialogs of the toolkit.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog->isVisible())
            dialog->reject();
    }
    if (m_running)
        QCoreApplication::exit(0);
}

void Application::Run(QWidget* mainForm)
{
    m_mainForm = mainForm;
    if (!mainForm)
        return;
    mainForm->installEventFilter(this);
    mainForm->show();
    // Without a window manager nothing else gives the new window the keyboard.
    mainForm->activateWindow();
    if (m_terminated) {
        // The window is shown once, then the pending request ends the program.
        QCoreApplication::processEvents();
        return;
    }
    m_running = true;
    QCoreApplication::exec();
    m_running = false;
}

bool Application::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_mainForm && event->type() == QEvent::Close) {
        // Let the form's own close handling run first, then end.
        QTimer::singleShot(0, this, [this] {
            if (m_mainForm && !m_mainForm->isVisible())
                Terminate();
        });
    }
    return QObject::eventFilter(watched, event);
}

void Application::HandleException(const std::exception& error)
{
    // Not through the hook: a window made without the application object shows its errors too.
    showErrorBox(errorText(error));
}

QWidget* Application::mainForm()
{
    return g_instance ? g_instance->m_mainForm.data() : nullptr;
}

void Application::activateAfterModal(QWidget* owner)
{
    QWidget* target = QApplication::activeModalWidget();
    if (!target && owner)
        target = owner->window();
    if (!target && g_instance)
        target = g_instance->m_mainForm;
    if (target && target->isVisible() && !target->isMinimized() && !Terminated())
        target->activateWindow();
}

void Application::modalStarted(Form* form)
{
    m_modalForms.append(form);
}

void Application::modalEnded(Form* form)
{
    m_modalForms.removeAll(form);
}

} // namespace platform
