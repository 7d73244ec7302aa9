// The serial channel on real pseudo-terminals, and the reading of card frames.
#include "platform/core/AppHooks.h"
#include "reader/uCom.h"
#include "support/PtyPort.h"
#include "support/ReaderSim.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

namespace
{

// Polls the channel as the window's timer does, until a read has been handed over.
QByteArray finishedRead(TfmPort& port, int& count)
{
    QElapsedTimer waited;
    waited.start();
    const qint64 before = port.readsHandedOver();
    QByteArray buffer = port.ReadBytes(count);
    while (port.readsHandedOver() == before && waited.elapsed() < 5000) {
        QTest::qWait(5);
        buffer = port.ReadBytes(count);
    }
    return buffer;
}

// The same for card numbers: polls until a read with bytes has been handed over.
QString finishedCard(TfmPort& port)
{
    QElapsedTimer waited;
    waited.start();
    const qint64 before = port.bytesHandedOver();
    QString number = port.ReadCardNumber();
    while (port.bytesHandedOver() == before && waited.elapsed() < 5000) {
        QTest::qWait(5);
        number = port.ReadCardNumber();
    }
    return number;
}

} // namespace

class TestSerial : public QObject
{
    Q_OBJECT
    // What the channel reported through the message hook, in order.
    QStringList messages;
private Q_SLOTS:
    void init()
    {
        messages.clear();
        platform::hooks::setShowMessage([this](const QString& text) { messages << text; });
    }
    void cleanup() { platform::hooks::setShowMessage({}); }

    void opensOnlyPortNamesExclusively()
    {
        PtyPort pty;
        TfmPort a(nullptr), b(nullptr);
        QVERIFY(a.OpenPort("com1")); // names match without regard to case
        QVERIFY(a.isOpen());
        QVERIFY(!b.OpenPort("COM1")); // held by another channel
        QVERIFY(!b.isOpen());
        QVERIFY(!b.OpenPort("COM2")); // names a device that is not there
        for (const char* name : {"COM5", "LPT1", "NONE", "", "COM10", "/dev/ptmx"})
            QVERIFY2(!b.OpenPort(name), name);
        QVERIFY(a.ClosePort());
        QVERIFY(b.OpenPort("COM1"));
        QCOMPARE(messages.size(), 0);
    }

    // The port's own state, whatever it is, comes back bit for bit when the channel closes it.
    void portSettingsComeBackOnClose_data()
    {
        QTest::addColumn<int>("odd");
        QTest::newRow("as a new pseudo-terminal") << 0;
        QTest::newRow("raw already, with CLOCAL, IXON and ICRNL") << 1;
        QTest::newRow("a speed outside the table") << 2;
        QTest::newRow("7 bits, odd parity, two stop bits, hardware flow") << 3;
    }
    void portSettingsComeBackOnClose()
    {
        QFETCH(int, odd);
        PtyPort pty;
        termios t{};
        tcgetattr(pty.slaveKeep, &t);
        if (odd == 1) {
            cfmakeraw(&t);
            t.c_cflag |= CLOCAL;
            t.c_iflag |= IXON | ICRNL;
            t.c_cc[VMIN] = 5;
            t.c_cc[VTIME] = 3;
        } else if (odd == 2) {
            cfsetispeed(&t, B1000000);
            cfsetospeed(&t, B1000000);
        } else if (odd == 3) {
            t.c_cflag = (t.c_cflag & ~CSIZE) | CS7 | PARENB | PARODD | CSTOPB | CRTSCTS;
            cfsetospeed(&t, B2400);
            cfsetispeed(&t, B1200);
            t.c_cc[VSTART] = 0x01;
            t.c_cc[VSTOP] = 0x02;
        }
        QCOMPARE(tcsetattr(pty.slaveKeep, TCSANOW, &t), 0);
        const QByteArray before = pty.termiosBytes();
        TfmPort port(nullptr);
        QVERIFY(port.OpenPort("COM1"));
        platform::Timeouts found;
        QVERIFY(port.GetTimeouts(found));
        found.readTotalMultiplier = 5;
        found.writeTotalMultiplier = 7;
        QVERIFY(port.SetTimeouts(found));
        port.Button9Click();
        QCOMPARE(messages.size(), 0);
        platform::LineSettings line;
        QVERIFY(port.GetState(line));
        QCOMPARE(line.baudRate, 9600u);
        QCOMPARE(line.byteSize, uint8_t(8));
        QCOMPARE(line.parity, uint8_t(0));
        QCOMPARE(line.stopBits, uint8_t(0));
        QVERIFY(line.binary);
        QCOMPARE(line.raw.c_iflag & (IXON | ICRNL), tcflag_t(0)); // 0x11, 0x13, 0x0D pass
        platform::Timeouts applied;
        QVERIFY(port.GetTimeouts(applied));
        QCOMPARE(applied.readInterval, 10u);
        QCOMPARE(applied.readTotalConstant, 100u);
        QCOMPARE(applied.writeTotalConstant, 100u);
        QCOMPARE(applied.readTotalMultiplier, 5u); // multipliers as found
        QCOMPARE(applied.writeTotalMultiplier, 7u);
        QVERIFY(pty.termiosBytes() != before);
        QVERIFY(port.ClosePort());
        QCOMPARE(pty.termiosBytes().toHex(' '), before.toHex(' '));
        QVERIFY(port.ClosePort()); // twice: nothing to do
        QVERIFY(!port.isOpen());
        // And again: a second opening finds and restores the same state.
        QVERIFY(port.OpenPort("COM1"));
        port.Button9Click();
        QVERIFY(port.ClosePort());
        QCOMPARE(pty.termiosBytes().toHex(' '), before.toHex(' '));
    }

    // Frame bytes that a line left as found would change pass unchanged.
    void controlBytesPassUnchanged()
    {
        PtyPort pty;
        termios t{};
        tcgetattr(pty.slaveKeep, &t);
        cfmakeraw(&t);
        t.c_iflag |= IXON | ICRNL; // raw-looking, but XON/XOFF and CR translation on
        tcsetattr(pty.slaveKeep, TCSANOW, &t);
        TfmPort port(nullptr);
        QVERIFY(port.OpenPort("COM1"));
        port.Button9Click();
        pty.send(QByteArray::fromHex("4300110D1311"));
        QCOMPARE(finishedCard(port), QString("286069521"));
    }

    void withoutAPort()
    {
        TfmPort port(nullptr);
        QVERIFY(port.ClosePort());
        int count = -1;
        const QByteArray buffer = port.ReadBytes(count);
        QCOMPARE(count, 0);
        QCOMPARE(buffer, QByteArray(TfmPort::kBufferSize, '\0'));
        QVERIFY(!port.WriteBytes(QByteArray(TfmPort::kBufferSize, 'a'), 3));
        QCOMPARE(messages.size(), 0); // a failed purge says nothing
        port.Button9Click();
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.first(), QString("ComPort Params Setup Error"));
    }

    void escapes_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("reader set-up") << QByteArray("gHrbx02AO")
                                       << QByteArray("gHrb\x02"
                                                     "AO");
        QTest::newRow("plain") << QByteArray("ab") << QByteArray("ab");
        QTest::newRow("lone x at the end") << QByteArray("abx") << QByteArray("ab");
        QTest::newRow("x and one digit at the end") << QByteArray("abx1") << QByteArray("ab");
        QTest::newRow("x12") << QByteArray("abx12") << QByteArray("ab\x12");
        QTest::newRow("x10") << QByteArray("x10") << QByteArray("\x10");
        QTest::newRow("x99") << QByteArray("x99") << QByteArray("\x99");
        QTest::newRow("hex letters") << QByteArray("x0Ax1f") << QByteArray("\x0a\x1f");
        QTest::newRow("upper-case X is plain") << QByteArray("X12") << QByteArray("X12");
        QTest::newRow("empty") << QByteArray() << QByteArray();
        QTest::newRow("lone x") << QByteArray("x") << QByteArray();
        QTest::newRow("254 characters") << QByteArray(254, 'a') << QByteArray(254, 'a');
        QTest::newRow("255 characters") << QByteArray(255, 'a') << QByteArray();
    }
    void escapes()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, sent);
        PtyPort pty;
        TfmPort port(nullptr);
        QVERIFY(port.OpenPort("COM1"));
        port.Button9Click();
        port.SendText(text);
        QCOMPARE(pty.received(sent.isEmpty() ? 50 : 500), sent);
        QCOMPARE(messages.size(), 0);
    }

    void readsEndOnQuietOrTotalTimeOut()
    {
        PtyPort pty;
        TfmPort port(nullptr);
        QVERIFY(port.OpenPort("COM1"));
        port.Button9Click();
        // A long total time-out: bytes followed by quiet come back long before it.
        platform::Timeouts t;
        QVERIFY(port.GetTimeouts(t));
        t.readTotalConstant = 3000;
        QVERIFY(port.SetTimeouts(t));
        // A poll with nothing arriving does not wait for the read's time-out.
        QElapsedTimer timer;
        timer.start();
        int count = -1;
        QByteArray buffer = port.ReadBytes(count);
        QCOMPARE(count, 0);
        QCOMPARE(port.readsHandedOver(), 0);
        QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
        pty.send("abc");
        QTest::qWait(5);
        timer.restart();
        buffer = finishedRead(port, count);
        QCOMPARE(count, 3);
        QCOMPARE(buffer.left(4), QByteArray("abc\0", 4));
        QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));
        // Nothing arrives: the read ends at the total time-out with nothing.
        t.readTotalConstant = 100;
        QVERIFY(port.SetTimeouts(t));
        timer.restart();
        buffer = finishedRead(port, count);
        QCOMPARE(count, 0);
        QVERIFY(timer.elapsed() >= 95);
        QCOMPARE(buffer, QByteArray(TfmPort::kBufferSize, '\0'));
    }

    // A port left with VMIN = VTIME = 0 (as some serial tools leave it) reads an idle line as 0
    // bytes: that is no data, not a line that hung up.
    void idleLineOfAPollingPortStaysOpen()
    {
        PtyPort pty;
        termios t{};
        tcgetattr(pty.slaveKeep, &t);
        cfmakeraw(&t);
        t.c_cc[VMIN] = 0;
        t.c_cc[VTIME] = 0;
        QCOMPARE(tcsetattr(pty.slaveKeep, TCSANOW, &t), 0);
        TfmPort port(nullptr);
        QVERIFY(port.OpenPort("COM1"));
        port.Button9Click();
        int count = -1;
        for (int i = 0; i < 3; ++i) {
            port.ReadBytes(count);
            QCOMPARE(count, 0);
        }
        QVERIFY(port.isOpen());
        pty.send(QByteArray::fromHex("430000BC614E"));
        QCOMPARE(finishedCard(port), QString("12345678"));
        QVERIFY(port.isOpen());
    }

    void writeWithNothingSentIsShown()
    {
        PtyPort pty;
        TfmPort port(nullptr);
        QVERIFY(port.OpenPort("COM1"));
        port.Button9Click();
        // A line with software flow control that the other end has stopped (XOFF): the write
        // times out with nothing sent.
        termios t{};
        tcgetattr(pty.slaveKeep, &t);
        t.c_iflag |= IXON;
        tcsetattr(pty.slaveKeep, TCSANOW, &t);
        pty.send("\x13");
        QTest::qWait(20);
        port.SendText("gHrbx02AO");
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.first(), QString("No data sent !"));
    }

    // The line hangs up: the channel lets the dead device go at once, whether it is being
    // read, holds bytes nobody has polled for yet, or is checked on entering the card field;
    // and it says nothing.
    void readerGoneAway_data()
    {
        QTest::addColumn<QString>("when");
        QTest::newRow("while reading") << "reading";
        QTest::newRow("a card waiting, nobody polling") << "waiting";
        QTest::newRow("idle, checked") << "idle";
    }
    void readerGoneAway()
    {
        QFETCH(QString, when);
        PtyPort pty;
        TfmPort port(nullptr);
        QVERIFY(port.OpenPort("COM1"));
        port.Button9Click();
        QVERIFY(!port.lineHungUp());
        if (when == "waiting") {
            pty.send(frame(12345678));
            QTest::qWait(50);
        }
        pty.closeReaderEnd();
        QElapsedTimer timer;
        timer.start();
        if (when == "reading") {
            int count = -1;
            port.ReadBytes(count); // neither blocks nor fails loudly
            QCOMPARE(count, 0);
            QCOMPARE(port.ReadCardNumber(), QString());
            QVERIFY(!port.isOpen());
        } else if (when == "waiting") {
            QTRY_VERIFY(!port.isOpen());
        }
        QVERIFY(port.lineHungUp());
        QVERIFY(!port.isOpen());
        QVERIFY(timer.elapsed() < 2000);
        QCOMPARE(openDescriptorsOn(pty.device), 0);
        QVERIFY(port.ClosePort()); // nothing held any more
        QVERIFY(!port.lineHungUp());
        QCOMPARE(messages.size(), 0);
    }

    // Reads in turn, each after its bytes were sent; the number each read gives.
    void cardNumbers_data()
    {
        QTest::addColumn<QList<QByteArray>>("reads");
        QTest::addColumn<QStringList>("numbers");
        const auto h = [](const char* hex) { return QByteArray::fromHex(hex); };
        QTest::newRow("12345678") << QList<QByteArray>{h("430000BC614E")}
                                  << QStringList{"12345678"};
        QTest::newRow("100000000")
            << QList<QByteArray>{h("430005F5E100")} << QStringList{"100000000"};
        QTest::newRow("negative") << QList<QByteArray>{h("430080000000")}
                                  << QStringList{"-2147483648"};
        QTest::newRow("minus one")
            << QList<QByteArray>{h("4300FFFFFFFF")} << QStringList{"-00000001"};
        QTest::newRow("two frames: the second")
            << QList<QByteArray>{h("430000BC614E430000000002")} << QStringList{"00000002"};
        QTest::newRow("no marker") << QList<QByteArray>{h("0102030405")} << QStringList{""};
        // Every 0x43 of a complete read is a marker, as the numbers already issued were read.
        QTest::newRow("frame then a lone marker")
            << QList<QByteArray>{h("430000BC614E43"), h("0000000007")}
            << QStringList{"00000000", ""};
        QTest::newRow("marker inside the number")
            << QList<QByteArray>{h("430000000043")} << QStringList{"00000000"};
        QTest::newRow("marker in the unexamined byte")
            << QList<QByteArray>{h("434300BC614E")} << QStringList{"-1134473728"};
        QTest::newRow("flow-control bytes in the number")
            << QList<QByteArray>{h("430000A41131"), h("430000131113")}
            << QStringList{"10752305", "01249555"};
        // A read without a complete frame waits for the bytes that follow.
        QTest::newRow("frame split over two reads")
            << QList<QByteArray>{h("430000BC"), h("614E")} << QStringList{"", "12345678"};
    }
    void cardNumbers()
    {
        QFETCH(QList<QByteArray>, reads);
        QFETCH(QStringList, numbers);
        PtyPort pty;
        TfmPort port(nullptr);
        QVERIFY(port.OpenPort("COM1"));
        port.Button9Click();
        for (int i = 0; i < reads.size(); ++i) {
            pty.send(reads.at(i));
            QCOMPARE(finishedCard(port), numbers.at(i));
        }
    }

    // A read that fills the buffer was cut while bytes kept coming: the frame it cut short is
    // completed by the next read.
    void fullReadCutsNoFrameShort()
    {
        PtyPort pty;
        TfmPort port(nullptr);
        QVERIFY(port.OpenPort("COM1"));
        port.Button9Click();
        pty.send(QByteArray(1021, '\0') + QByteArray::fromHex("430000BC614E"));
        QCOMPARE(finishedCard(port), QString()); // 1024 bytes: 43 00 00 at their end
        QCOMPARE(finishedCard(port), QString("12345678"));
    }

    // The total time-out falls inside a frame while its bytes are still coming: the read gives
    // nothing, and the frame is read whole with the bytes that follow within the window.
    void totalTimeOutCutsNoFrameShort()
    {
        PtyPort pty;
        TfmPort port(nullptr);
        QVERIFY(port.OpenPort("COM1"));
        port.Button9Click();
        // A line that never counts as quiet within the total time-out, and a long window, so
        // that a slow machine cannot change which case this is.
        platform::Timeouts t;
        QVERIFY(port.GetTimeouts(t));
        t.readInterval = 5000;
        t.readTotalConstant = 1000;
        QVERIFY(port.SetTimeouts(t));
        pty.send(QByteArray::fromHex("430000"));
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(finishedCard(port), QString());
        QVERIFY(timer.elapsed() >= 900); // ended by the total time-out
        t.readInterval = 10;
        QVERIFY(port.SetTimeouts(t));
        pty.send(QByteArray::fromHex("BC614E"));
        QCOMPARE(finishedCard(port), QString("12345678"));
    }

    // The simulator vanishes and comes back on the same path: the channel lets the dead device
    // go and opens the new one under the same port name.
    void simulatorComesBackOnTheSamePath()
    {
        QTemporaryDir dir;
        const QString link = dir.path() + "/reader";
        ReaderSim sim({"--link", link});
        const QString first = sim.device();
        QVERIFY(!first.isEmpty());
        PtyPort config; // only for its configuration file
        config.device = link;
        config.writeConfig({});
        TfmPort port(nullptr);
        QVERIFY(port.OpenPort("COM1"));
        port.Button9Click();
        sim.send("unplug");
        QVERIFY(!sim.nextLine("unplugged").isEmpty());
        QTRY_VERIFY(port.lineHungUp()); // noticed without a poll
        QVERIFY(!port.isOpen());
        QCOMPARE(openDescriptorsOn(first), 0);
        QVERIFY(!QFileInfo::exists(link));
        QVERIFY(!port.OpenPort("COM1"));
        sim.send("plug");
        QVERIFY(!sim.device().isEmpty());
        QVERIFY(port.OpenPort("COM1"));
        QVERIFY(!port.lineHungUp());
        port.Button9Click();
        port.SendText("gHrbx02AO");
        QCOMPARE(sim.nextLine("received:"), QString("received: 67 48 72 62 02 41 4f"));
        sim.send("12345678");
        QCOMPARE(finishedCard(port), QString("12345678"));
        QVERIFY(port.ClosePort());
        QCOMPARE(messages.size(), 0);
    }

    // The reader simulator as the reader: it hears the set-up command and presents a card.
    void withTheReaderSimulator()
    {
        QProcess sim;
        sim.start(QStringLiteral(BADGE_READER_SIM), {});
        QVERIFY(sim.waitForStarted());
        QVERIFY(sim.waitForReadyRead(5000));
        const QString first = QString::fromLocal8Bit(sim.readLine()).trimmed();
        QVERIFY2(first.startsWith("device: "), qPrintable(first));
        PtyPort config; // only for its configuration file
        config.device = first.mid(8);
        config.writeConfig({});
        TfmPort port(nullptr);
        QVERIFY(port.OpenPort("COM1"));
        port.Button9Click();
        port.SendText("gHrbx02AO");
        QTRY_VERIFY(sim.canReadLine());
        QCOMPARE(QString::fromLocal8Bit(sim.readLine()).trimmed(),
                 QString("received: 67 48 72 62 02 41 4f"));
        sim.write("12345678\n");
        QVERIFY(sim.waitForBytesWritten(5000));
        QTRY_VERIFY(sim.canReadLine());
        QCOMPARE(QString::fromLocal8Bit(sim.readLine()).trimmed(), QString("sent 6 bytes"));
        QCOMPARE(finishedCard(port), QString("12345678"));
        QVERIFY(port.ClosePort());
        sim.write("quit\n");
        QVERIFY(sim.waitForFinished(5000));
    }

    void purgeDropsAFrameCutShort()
    {
        PtyPort pty;
        TfmPort port(nullptr);
        QVERIFY(port.OpenPort("COM1"));
        port.Button9Click();
        pty.send(QByteArray::fromHex("430000BC"));
        QCOMPARE(finishedCard(port), QString());
        port.PurgeInput();
        pty.send(QByteArray::fromHex("614E"));
        QCOMPARE(finishedCard(port), QString());
    }
};

QTEST_GUILESS_MAIN(TestSerial)
#include "tst_serial.moc"
