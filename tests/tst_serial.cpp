// The serial channel on real pseudo-terminals, and the reading of card frames.
#include "reader/uCom.h"
#include "support/PtyPort.h"
#include "ui/Application.h"
#include "ui/MessageDlg.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

using platform::MessageBoxes;

namespace
{

// Polls the channel as the window's timer does, until the read going on has finished.
QByteArray finishedRead(TfmPort& port, int& count)
{
    QElapsedTimer waited;
    waited.start();
    QByteArray buffer = port.ReadBytes(count);
    while (port.readInProgress() && waited.elapsed() < 5000) {
        QTest::qWait(5);
        buffer = port.ReadBytes(count);
    }
    return buffer;
}

QString finishedCard(TfmPort& port)
{
    QElapsedTimer waited;
    waited.start();
    QString number = port.ReadCardNumber();
    while (port.readInProgress() && waited.elapsed() < 5000) {
        QTest::qWait(5);
        number = port.ReadCardNumber();
    }
    return number;
}

} // namespace

class TestSerial : public QObject
{
    Q_OBJECT
    std::unique_ptr<platform::Application> app;
private Q_SLOTS:
    void init()
    {
        app = std::make_unique<platform::Application>();
        app->setTitle("Badge Registration");
        MessageBoxes::clear();
        MessageBoxes::setNeverBlock(true);
    }
    void cleanup() { app.reset(); }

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
        QCOMPARE(MessageBoxes::shown().size(), 0);
    }

    void portSettingsComeBackOnClose()
    {
        PtyPort pty;
        const QByteArray before = pty.termiosBytes();
        TfmPort port(nullptr);
        QVERIFY(port.OpenPort("COM1"));
        platform::Timeouts found;
        QVERIFY(port.GetTimeouts(found));
        found.readTotalMultiplier = 5;
        found.writeTotalMultiplier = 7;
        QVERIFY(port.SetTimeouts(found));
        port.Button9Click();
        QCOMPARE(MessageBoxes::shown().size(), 0);
        platform::LineSettings line;
        QVERIFY(port.GetState(line));
        QCOMPARE(line.baudRate, 9600u);
        QCOMPARE(line.byteSize, uint8_t(8));
        QCOMPARE(line.parity, uint8_t(0));
        QCOMPARE(line.stopBits, uint8_t(0));
        platform::Timeouts applied;
        QVERIFY(port.GetTimeouts(applied));
        QCOMPARE(applied.readInterval, 10u);
        QCOMPARE(applied.readTotalConstant, 100u);
        QCOMPARE(applied.writeTotalConstant, 100u);
        QCOMPARE(applied.readTotalMultiplier, 5u); // multipliers as found
        QCOMPARE(applied.writeTotalMultiplier, 7u);
        QVERIFY(pty.termiosBytes() != before);
        QVERIFY(port.ClosePort());
        QCOMPARE(pty.termiosBytes(), before);
        QVERIFY(port.ClosePort()); // twice: nothing to do
        QVERIFY(!port.isOpen());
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
        QCOMPARE(MessageBoxes::shown().size(), 0); // a failed purge says nothing
        port.Button9Click();
        QCOMPARE(MessageBoxes::shown().size(), 1);
        QCOMPARE(MessageBoxes::shown().first().text, QString("ComPort Params Setup Error"));
        QCOMPARE(MessageBoxes::shown().first().caption, QString("Badge Registration"));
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
        QCOMPARE(MessageBoxes::shown().size(), 0);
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
        QVERIFY(port.readInProgress());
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
        QCOMPARE(MessageBoxes::shown().size(), 1);
        QCOMPARE(MessageBoxes::shown().first().text, QString("No data sent !"));
        QCOMPARE(MessageBoxes::shown().first().caption, QString("Badge Registration"));
    }

    void readerGoneAway()
    {
        PtyPort pty;
        TfmPort port(nullptr);
        QVERIFY(port.OpenPort("COM1"));
        port.Button9Click();
        pty.closeReaderEnd();
        QElapsedTimer timer;
        timer.start();
        int count = -1;
        port.ReadBytes(count); // neither blocks nor fails loudly
        QCOMPARE(count, 0);
        QCOMPARE(port.ReadCardNumber(), QString());
        QVERIFY(timer.elapsed() < 1000);
        // Giving the settings back may fail on a hung-up line; the port is then still held.
        const bool closed = port.ClosePort();
        QCOMPARE(port.isOpen(), !closed);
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
        QTest::newRow("305419896")
            << QList<QByteArray>{h("430012345678")} << QStringList{"305419896"};
        QTest::newRow("negative") << QList<QByteArray>{h("430080000000")}
                                  << QStringList{"-2147483648"};
        QTest::newRow("minus one")
            << QList<QByteArray>{h("4300FFFFFFFF")} << QStringList{"-00000001"};
        QTest::newRow("two frames: the second")
            << QList<QByteArray>{h("430000BC614E430000000002")} << QStringList{"00000002"};
        QTest::newRow("no marker") << QList<QByteArray>{h("0102030405")} << QStringList{""};
        // Frames cut by the end of a read count only once complete.
        QTest::newRow("frame then a lone marker")
            << QList<QByteArray>{h("430000BC614E43"), h("0000000007")}
            << QStringList{"12345678", "00000007"};
        QTest::newRow("marker inside the number")
            << QList<QByteArray>{h("430000000043")} << QStringList{"00000067"};
        QTest::newRow("marker in the unexamined byte")
            << QList<QByteArray>{h("434300000001"), h("09")} << QStringList{"00000001", "00000265"};
        QTest::newRow("flow-control bytes in the number")
            << QList<QByteArray>{h("430000A41131"), h("430000131113")}
            << QStringList{"10752305", "01249555"};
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

QTEST_MAIN(TestSerial)
#include "tst_serial.moc"
