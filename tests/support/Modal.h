#pragma once

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

// Runs the action on the next modal window to open (the port dialog, a lookup dialog ...). A
// modal that the action leaves open is closed a few seconds later, so that a test fails on its
// checks instead of waiting for ever.
inline void whenNextModal(std::function<void(QWidget*)> action)
{
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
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
