// The serial channel on a Windows COM port: run under wine by pty_com1.py, which maps COM1 to a
// pseudo-terminal and plays the reader at its far end (requests through files, see there).
#include "reader/uCom.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

namespace
{

// The far end of COM1.
class Peer
{
public:
    QString ask(const QByteArray& request)
    {
        const QString dir = QDir::fromNativeSeparators(qEnvironmentVariable("BADGE_PEER_DIR"));
        if (dir.isEmpty())
            return {};
        QFile out(dir + "/request.tmp");
        if (!out.open(QIODevice::WriteOnly) || out.write(request) < 0)
            return {};
        out.close();
        if (!QFile::rename(dir + "/request.tmp", dir + "/request"))
            return {};
        QElapsedTimer waited;
        waited.start();
        QFile in(dir + "/reply");
        while (!in.exists() && waited.elapsed() < 5000)
            QTest::qWait(2);
        if (!in.open(QIODevice::ReadOnly))
            return {};
        const QString answer = QString::fromLatin1(in.readAll());
        in.close();
        in.remove();
        return answer;
    }
};

// The next finished read's number, waiting until a read with bytes in it was handed over.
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

class TestSerialComportWin : public QObject
{
    Q_OBJECT
    Peer peer;

private Q_SLOTS:
    // Wine maps an unmapped COM1 to the machine's own serial port: nothing here may open it.
    void initTestCase()
    {
        QString mapped;
        QElapsedTimer waited;
        waited.start();
        while ((mapped = peer.ask("mapped")) != "yes" && waited.elapsed() < 5000)
            QTest::qWait(100);
        if (mapped != "yes")
            QFAIL("COM1 is not the test's pseudo-terminal; run this test through pty_com1.py");
    }

    // The reader's line settings at open, the port's own given back at close. A Linux
    // pseudo-terminal keeps 8 bits without parity whatever it is told, so the port's own
    // settings differ from the reader's in speed, stop bits and XON/XOFF.
    void portSettingsAreSetAndGivenBack()
    {
        QCOMPARE(peer.ask("setattr 4800 8 N 2 xon"), QString("ok"));
        const QString own = peer.ask("attr");
        QVERIFY2(own.startsWith("4800 8 N 2 xon"), qPrintable(own));
        {
            TfmPort port(nullptr);
            QVERIFY(port.OpenPort("COM1"));
            platform::Timeouts ownTimeouts;
            QVERIFY(port.GetTimeouts(ownTimeouts));
            port.Button9Click();
            QCOMPARE(peer.ask("attr"), QString("9600 8 N 1 noxon raw"));
            platform::LineSettings line;
            QVERIFY(port.GetState(line));
            QCOMPARE(line.baudRate, 9600u);
            QCOMPARE(line.byteSize, uint8_t(8));
            QCOMPARE(line.parity, uint8_t(0));
            QCOMPARE(line.stopBits, uint8_t(0));
            QVERIFY(line.binary);
            platform::Timeouts t;
            QVERIFY(port.GetTimeouts(t));
            QCOMPARE(t.readInterval, 10u);
            QCOMPARE(t.readTotalMultiplier, ownTimeouts.readTotalMultiplier);
            QCOMPARE(t.readTotalConstant, 100u);
            QCOMPARE(t.writeTotalMultiplier, ownTimeouts.writeTotalMultiplier);
            QCOMPARE(t.writeTotalConstant, 100u);
            QVERIFY(port.ClosePort());
        }
        QCOMPARE(peer.ask("attr").left(14), own.left(14));
    }

    void setUpCommandReachesTheReader()
    {
        TfmPort port(nullptr);
        QVERIFY(port.OpenPort("COM1"));
        port.Button9Click();
        peer.ask("take");
        port.SendText("gHrbx02AO");
        QCOMPARE(peer.ask("take"), QString("6748726202414f")); // g H r b 02 A O
        QVERIFY(port.ClosePort());
    }

    void cardNumbers_data()
    {
        QTest::addColumn<QList<QByteArray>>("reads");
        QTest::addColumn<QStringList>("numbers");
        QTest::newRow("12345678") << QList<QByteArray>{"430000BC614E"} << QStringList{"12345678"};
        QTest::newRow("negative") << QList<QByteArray>{"430080000000"}
                                  << QStringList{"-2147483648"};
        QTest::newRow("two frames: the second")
            << QList<QByteArray>{"430000BC614E430000000002"} << QStringList{"00000002"};
        QTest::newRow("no marker") << QList<QByteArray>{"0102030405"} << QStringList{""};
        // XON and XOFF pass: the line settings turned software flow control off.
        QTest::newRow("flow-control bytes in the number")
            << QList<QByteArray>{"430000A41131", "430000131113"}
            << QStringList{"10752305", "01249555"};
        QTest::newRow("frame split over two reads")
            << QList<QByteArray>{"430000BC", "614E"} << QStringList{"", "12345678"};
    }
    void cardNumbers()
    {
        QFETCH(QList<QByteArray>, reads);
        QFETCH(QStringList, numbers);
        TfmPort port(nullptr);
        QVERIFY(port.OpenPort("COM1"));
        port.Button9Click();
        for (int i = 0; i < reads.size(); ++i) {
            QCOMPARE(peer.ask("send " + reads.at(i)), QString("ok"));
            QCOMPARE(finishedCard(port), numbers.at(i));
        }
        QVERIFY(port.ClosePort());
    }

    // The total time-out ends a read whose bytes stopped short of a frame; the frame is read
    // whole with the bytes that follow.
    void totalTimeOutCutsNoFrameShort()
    {
        TfmPort port(nullptr);
        QVERIFY(port.OpenPort("COM1"));
        port.Button9Click();
        platform::Timeouts t;
        QVERIFY(port.GetTimeouts(t));
        t.readInterval = 5000;
        t.readTotalConstant = 1000;
        QVERIFY(port.SetTimeouts(t));
        QElapsedTimer timer;
        timer.start();
        peer.ask("send 430000");
        QCOMPARE(finishedCard(port), QString());
        QVERIFY(timer.elapsed() >= 900);
        t.readInterval = 10;
        QVERIFY(port.SetTimeouts(t));
        peer.ask("send BC614E");
        QCOMPARE(finishedCard(port), QString("12345678"));
        QVERIFY(port.ClosePort());
    }
};

QTEST_GUILESS_MAIN(TestSerialComportWin)
#include "tst_serial_comport_win.moc"
