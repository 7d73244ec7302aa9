#pragma once

#include "reader/CardFrame.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

// A pseudo-terminal standing in for the reader's serial port, named COM1 through an
// installation configuration of its own. The test holds the reader's end (the master).
struct PtyPort {
    int master = -1;
    int slaveKeep = -1;
    QString device;
    QTemporaryDir dir;
    QByteArray savedConfig = qgetenv("BADGE_ENGINE_CONFIG");

    explicit PtyPort(const QString& extraConfig = {})
    {
        char name[256] = {};
        if (openpty(&master, &slaveKeep, name, nullptr, nullptr) != 0)
            qFatal("openpty failed");
        device = QString::fromLocal8Bit(name);
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        writeConfig(extraConfig);
    }
    ~PtyPort()
    {
        closeReaderEnd();
        if (slaveKeep >= 0)
            ::close(slaveKeep);
        qputenv("BADGE_ENGINE_CONFIG", savedConfig);
    }
    void writeConfig(const QString& extra) const
    {
        QFile f(dir.path() + "/engine.conf");
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(("[ports]\nCOM1 = " + device + "\nCOM2 = " + dir.path() + "/absent\n" + extra)
                    .toUtf8());
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner); // it may carry a password
        qputenv("BADGE_ENGINE_CONFIG", (dir.path() + "/engine.conf").toUtf8());
    }
    void closeReaderEnd()
    {
        if (master >= 0)
            ::close(master);
        master = -1;
    }
    void send(const QByteArray& bytes) const
    {
        (void)!::write(master, bytes.constData(), size_t(bytes.size()));
    }
    // What the program wrote to the reader so far.
    QByteArray received(int waitMs = 200) const
    {
        QByteArray all;
        pollfd p{master, POLLIN, 0};
        while (::poll(&p, 1, waitMs) > 0 && (p.revents & POLLIN)) {
            char buf[512];
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0)
                break;
            all.append(buf, n);
            waitMs = 30;
        }
        return all;
    }
    // The port's settings as any program opening it would find them.
    QByteArray termiosBytes() const
    {
        termios t{};
        tcgetattr(slaveKeep, &t);
        return QByteArray(reinterpret_cast<const char*>(&t), sizeof t);
    }
};

inline QByteArray frame(quint32 number)
{
    const char bytes[] = {char(cardframe::kMarker), 0x00,
                          char(number >> 24),       char(number >> 16),
                          char(number >> 8),        char(number)};
    return QByteArray(bytes, 6);
}

// How many descriptors of this process are open on the device.
inline int openDescriptorsOn(const QString& device)
{
    const QString target = QFileInfo(device).canonicalFilePath();
    int count = 0;
    const QFileInfoList fds =
        QDir(QStringLiteral("/proc/self/fd"))
            .entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& fd : fds) {
        if (fd.symLinkTarget() == device || (!target.isEmpty() && fd.symLinkTarget() == target))
            ++count;
    }
    return count;
}
