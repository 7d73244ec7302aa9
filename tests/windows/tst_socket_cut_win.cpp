// The bound on a database call, on winsock, run under wine: a call waiting on a peer that took
// the question and never answers returns once its bound has passed, the way libpq waits
// (select, then recv) or with a bare recv; a call that ends in time leaves its socket whole.
#include "platform/db/CallWatch.h"

#include <QElapsedTimer>
#include <QTest>

#include <winsock2.h>

namespace
{

// A connected loopback pair: the desk's end, and a peer that answers only when told to.
struct Pair {
    SOCKET desk = INVALID_SOCKET;
    SOCKET peer = INVALID_SOCKET;

    Pair() = default;
    Pair(const Pair&) = delete;
    Pair& operator=(const Pair&) = delete;
    ~Pair()
    {
        if (desk != INVALID_SOCKET)
            closesocket(desk);
        if (peer != INVALID_SOCKET)
            closesocket(peer);
    }

    bool open()
    {
        const SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        if (listener == INVALID_SOCKET)
            return false;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int size = sizeof address;
        const auto* any = reinterpret_cast<sockaddr*>(&address);
        bool ok = bind(listener, any, sizeof address) == 0 && listen(listener, 1) == 0 &&
                  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) == 0;
        if (ok) {
            desk = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
            ok = desk != INVALID_SOCKET && ::connect(desk, any, sizeof address) == 0;
        }
        if (ok) {
            peer = accept(listener, nullptr, nullptr);
            ok = peer != INVALID_SOCKET;
        }
        closesocket(listener);
        // A cut that does not work shows as a wait this long rather than a test that hangs.
        const DWORD limitMs = 10000;
        return ok && setsockopt(desk, SOL_SOCKET, SO_RCVTIMEO,
                                reinterpret_cast<const char*>(&limitMs), sizeof limitMs) == 0;
    }
};

// One byte of answer: 1; 0 or SOCKET_ERROR for a socket that was cut (the wait or the read
// fails, which libpq reports as an error); -2 when select ran out of time.
int waitAndRead(SOCKET socket, bool viaSelect)
{
    if (viaSelect) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(socket, &readable);
        timeval limit{10, 0};
        const int ready = select(0, &readable, nullptr, nullptr, &limit);
        if (ready <= 0)
            return ready == 0 ? -2 : SOCKET_ERROR;
    }
    char byte = 0;
    return recv(socket, &byte, 1, 0);
}

} // namespace

class TestSocketCutWin : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        WSADATA data;
        QCOMPARE(WSAStartup(MAKEWORD(2, 2), &data), 0);
    }
    void cleanupTestCase() { WSACleanup(); }

    void silentPeerIsCutAtTheBound_data()
    {
        QTest::addColumn<bool>("viaSelect");
        QTest::newRow("select, then recv (libpq)") << true;
        QTest::newRow("recv alone") << false;
    }
    void silentPeerIsCutAtTheBound()
    {
        QFETCH(bool, viaSelect);
        Pair pair;
        QVERIFY(pair.open());
        QCOMPARE(send(pair.desk, "Q", 1, 0), 1); // the peer takes the question, never answers
        platform::CallWatch watch;
        watch.setSocket(int(pair.desk));
        QElapsedTimer clock;
        clock.start();
        int got = 0;
        {
            const platform::CallWatch::Guard bounded(watch, 300);
            got = waitAndRead(pair.desk, viaSelect);
        }
        const qint64 waited = clock.elapsed();
        QVERIFY2(waited >= 250 && waited < 3000, qPrintable(QString::number(waited)));
        QVERIFY(watch.cut());
        QVERIFY2(got == 0 || got == SOCKET_ERROR, qPrintable(QString::number(got)));
    }

    // The watcher is disarmed when the call ends: the bound passing later cuts nothing.
    void answerInTimeLeavesTheSocketWhole()
    {
        Pair pair;
        QVERIFY(pair.open());
        platform::CallWatch watch;
        watch.setSocket(int(pair.desk));
        {
            const platform::CallWatch::Guard bounded(watch, 500);
            QCOMPARE(send(pair.peer, "A", 1, 0), 1);
            QCOMPARE(waitAndRead(pair.desk, true), 1);
        }
        QTest::qWait(800);
        QVERIFY(!watch.cut());
        QCOMPARE(send(pair.peer, "B", 1, 0), 1);
        QCOMPARE(waitAndRead(pair.desk, true), 1);
    }
};

QTEST_GUILESS_MAIN(TestSocketCutWin)
#include "tst_socket_cut_win.moc"
