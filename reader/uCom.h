#pragma once

#include <QObject>
#include <QString>

// The serial channel to the card reader. Until the serial device layer exists this channel
// opens no port: OpenPort fails and nothing is read or sent.
class TfmPort : public QObject
{
    Q_OBJECT
public:
    explicit TfmPort(QObject* owner) : QObject(owner) {}

    bool OpenPort(const QString& portName);
    bool ClosePort();
    bool isOpen() const { return false; }
};

extern TfmPort* fmPort;
