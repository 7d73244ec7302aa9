#pragma once

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

// Runs the action on the next modal window to open (the port dialog, a lookup dialog, a message
// box ...); with a class name, on the next modal of that class. A modal that the action leaves
// open is closed a few seconds later, so that a test fails on its checks instead of waiting for
// ever.
inline void whenNextModal(std::function<void(QWidget*)> action, const char* className = nullptr)
{
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, action, className] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || (className && !modal->inherits(className)))
            return;
        timer->stop();
        timer->deleteLater();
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
