#pragma once

#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>

// The reader simulator (tools/reader_sim.cpp) as a child process: commands go to its standard
// input, and its lines (device paths, bytes received) are read back one by one.
struct ReaderSim {
    QProcess process;

    explicit ReaderSim(const QStringList& arguments = {})
    {
        process.start(QStringLiteral(BADGE_READER_SIM), arguments);
    }
    ~ReaderSim()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.write("quit\n");
        if (!process.waitForFinished(3000))
            process.kill();
    }
    void send(const QByteArray& command)
    {
        process.write(command + '\n');
        process.waitForBytesWritten(3000);
    }
    // The next line that starts with the prefix, skipping others; empty after the time-out.
    QString nextLine(const QString& prefix, int timeoutMs = 5000)
    {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < timeoutMs) {
            while (process.canReadLine()) {
                const QString line = QString::fromLocal8Bit(process.readLine()).trimmed();
                if (line.startsWith(prefix))
                    return line;
            }
            QTest::qWait(5);
        }
        return {};
    }
    // The device path from the next "device: " line.
    QString device(int timeoutMs = 5000) { return nextLine("device: ", timeoutMs).mid(8); }
};
