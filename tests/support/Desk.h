#pragma once

#include <QProcess>
#include <QString>

// A registration desk in a process of its own (tests/desk), on the database that the test's
// engine configuration names. Lines go to it and its answers come back one a line.
class Desk
{
public:
    Desk()
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(BADGE_TEST_DESK), {});
        m_greeting = reply();
    }
    ~Desk()
    {
        send(QStringLiteral("quit"));
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished(1000);
    }
    Desk(const Desk&) = delete;
    Desk& operator=(const Desk&) = delete;

    // "ready" once its data module is open, else what went wrong.
    const QString& greeting() const { return m_greeting; }

    // Sent at once, not when the test next waits for this desk.
    void send(const QString& line)
    {
        m_process.write((line + u'\n').toUtf8());
        m_process.waitForBytesWritten(10000);
    }
    // The next answer; "no answer" when none came in a minute (the desk hangs or died).
    QString reply()
    {
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(60000))
                return QStringLiteral("no answer");
        }
        return QString::fromUtf8(m_process.readLine()).trimmed();
    }
    QString ask(const QString& line)
    {
        send(line);
        return reply();
    }

private:
    QProcess m_process;
    QString m_greeting;
};
