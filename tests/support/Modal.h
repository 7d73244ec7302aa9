#pragma once

#include "platform/ui/Form.h"
#include "platform/ui/MessageDlg.h"

#include <QApplication>
#include <QByteArrayList>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>

// The classes of the modal windows an action waits for; empty for any.
inline QByteArrayList& pendingModals()
{
    static QByteArrayList classes;
    return classes;
}

// Runs the action on the next modal window to open (the port dialog, a lookup dialog, a message
// box ...); with a class name, on the next modal of that class. A modal that the action leaves
// open is closed a few seconds later, so that a test fails on its checks instead of waiting for
// ever.
inline void whenNextModal(std::function<void(QWidget*)> action, const char* className = nullptr)
{
    const QByteArray waitsFor = className ? QByteArray(className) : QByteArray();
    pendingModals().append(waitsFor);
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, action, className, waitsFor] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || (className && !modal->inherits(className)))
            return;
        timer->stop();
        timer->deleteLater();
        pendingModals().removeOne(waitsFor);
        QPointer<QWidget> opened = modal;
        action(modal);
        QTimer::singleShot(5000, [opened] {
            if (opened && opened->isVisible() && QApplication::activeModalWidget() == opened) {
                qWarning("a modal window was left open; closing it");
                opened->close();
            }
        });
    });
    timer->start();
}

// A message box with no answer queued (setNextAnswer), or a modal form with no action waiting
// for it (whenNextModal), fails the test where it comes up; it is not shown and gives Cancel.
inline void failOnUnansweredModals()
{
    using platform::MessageBoxes;
    pendingModals().clear();
    MessageBoxes::setNeverBlock(true);
    MessageBoxes::setUnansweredHandler([](const MessageBoxes::Shown& box) {
        const QString what = QStringLiteral("a message box nobody answered: ") + box.text;
        QTest::qFail(qPrintable(what), __FILE__, __LINE__);
    });
    platform::Form::setModalCheck([](platform::Form* form) {
        for (const QByteArray& waitsFor : std::as_const(pendingModals())) {
            if (waitsFor.isEmpty() || form->inherits(waitsFor.constData()))
                return true;
        }
        const QString what = QStringLiteral("a modal window nobody answered: ") +
                             QString::fromLatin1(form->metaObject()->className());
        QTest::qFail(qPrintable(what), __FILE__, __LINE__);
        return false;
    });
}

inline void stopFailingOnUnansweredModals()
{
    platform::MessageBoxes::setUnansweredHandler(nullptr);
    platform::Form::setModalCheck(nullptr);
}
