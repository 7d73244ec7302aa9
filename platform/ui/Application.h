#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <exception>

class QWidget;

namespace platform
{

class Form;

// The program's application object: its title, the end request and the program-wide error
// handler. An end request is a flag that the event loop takes: it never interrupts work in
// progress, and from the moment it is made every modal form or message box that is open or
// opened later ends at once with Cancel.
class Application : public QObject
{
    Q_OBJECT
public:
    Application();
    ~Application() override;

    static Application* instance();

    // The program's name where the window system asks for one; never part of a window's title.
    void setTitle(const QString& title);
    QString title() const { return m_title; }

    void Terminate();
    static bool Terminated();

    // Shows the main form once, then dispatches events until an end request is taken.
    // Closing the main form requests the end.
    void Run(QWidget* mainForm);

    // Shows the error's message in a modal error box; the program goes on.
    static void HandleException(const std::exception& error);

    // Runs an event handler inside the program-wide error handler.
    template <typename Handler> static void guard(Handler&& handler)
    {
        try {
            handler();
        } catch (const std::exception& error) {
            HandleException(error);
        }
    }

    // After a modal form or box has closed: the window under it (a modal still open, else its
    // owner's window, else the main form) becomes the active window again, as a window manager
    // would make it. Without one nothing would, and access keys would reach no window.
    static void activateAfterModal(QWidget* owner);
    // The form given to Run, while it exists.
    static QWidget* mainForm();

    // Modal forms register while their loop runs so that an end request can close them.
    void modalStarted(Form* form);
    void modalEnded(Form* form);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void endModalLoops();

    QString m_title;
    bool m_terminated = false;
    bool m_running = false;
    QPointer<QWidget> m_mainForm;
    QList<QPointer<Form>> m_modalForms;
};

// Connects a signal to an event handler of the receiver, run inside the program-wide error
// handler.
template <typename Sender, typename Signal, typename Receiver>
void connectHandler(Sender* sender, Signal signal, Receiver* receiver, void (Receiver::*handler)())
{
    QObject::connect(sender, signal, receiver,
                     [receiver, handler] { Application::guard([&] { (receiver->*handler)(); }); });
}

} // namespace platform
