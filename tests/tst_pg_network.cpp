// A desk behind a network that fails: a relay of the tests' own between the desk and the server
// pauses, drops, or holds the server's answer to a chosen statement. Each case measures how
// long the event loop was held, the message, and the rows afterwards. The desk runs with the
// default limits, so the bound it proves is the one every desk gets.
#include "data/BadgeCode.h"
#include "platform/db/EngineError.h"
#include "support/DataModuleFixture.h"
#include "support/Relay.h"
#include "support/StallProbe.h"

#include <QTest>

#include <thread>

namespace
{

constexpr qint64 kLongestFreezeMs = 10000;

void showStaff(TdmBadge& dm, const QString& code)
{
    QVERIFY(dm.LocateStaff(code));
    dm.GetCurrentCard();
}

} // namespace

class TestPgNetwork : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        if (TestDatabase::engineUnderTest() != TestDatabase::Engine::Postgres)
            QSKIP("PostgreSQL only (BADGE_TEST_ENGINE=postgres)");
    }

    void faultEndsWithinTheBound_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("message");  // a part of the error; empty: the action succeeds
        QTest::addColumn<QStringList>("rows"); // staff member 1's cards afterwards
        const QStringList before{"10000001|P|-401|"};
        const QStringList swapped{"10000001|P|-401|-1", "66666662|P|0|"};
        const QString lost = "The connection to the database server was lost, so this action "
                             "was not done; nothing of it was written half-way.";
        QTest::newRow("idle cut, then a look-up")
            << "pause"
            << "show"
            << "the server did not answer within 7 s" << before;
        QTest::newRow("cut in the middle of a swap")
            << "pause at INSERT"
            << "replace" << QString::number(BadgeCode::SwapFailed) << before;
        QTest::newRow("dropped in the middle of a swap")
            << "drop at INSERT"
            << "replace" << QString::number(BadgeCode::SwapFailed) << before;
        QTest::newRow("answer to a swap's COMMIT lost") << "hold after COMMIT"
                                                        << "replace" << QString() << swapped;
        QTest::newRow("answer to a DELETE lost") << "hold after DELETE"
                                                 << "delete" << lost << before;
        QTest::newRow("answer to a DELETE's COMMIT lost") << "hold after COMMIT"
                                                          << "delete" << QString() << QStringList();
    }
    void faultEndsWithinTheBound()
    {
        QFETCH(QString, fault);
        QFETCH(QString, action);
        QFETCH(QString, message);
        QFETCH(QStringList, rows);
        DataModuleFixture f;
        Relay relay(quint16(testPgParam("port").toInt()));
        // In the clear, so that the relay sees which statement passes.
        f.db.routeThrough(relay.port(), "sslmode = disable\n");
        f.open();
        QVERIFY2(f.errors.isEmpty(), qPrintable(f.errors.join('\n')));
        showStaff(*f.dm, "1001");
        const QString pid = f.dm->BadgeDB.selectValue("SELECT pg_backend_pid()", {}).toString();

        std::thread dropper;
        if (fault == u"pause")
            relay.pause();
        else if (fault.startsWith(u"pause at ") || fault.startsWith(u"drop at "))
            relay.pauseAt(fault.section(u' ', 2).toUtf8());
        else if (fault == u"hold after COMMIT")
            relay.holdRepliesAfter("COMMIT", 0);
        else if (fault == u"hold after DELETE")
            relay.holdRepliesAfter("DELETE", 1); // its PREPARE passes, its EXECUTE's answer not
        if (fault.startsWith(u"drop"))
            dropper = std::thread([&relay] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                relay.drop();
                relay.forward();
            });

        StallProbe probe;
        QTest::qWait(20);
        QString got;
        try {
            if (action == u"show") {
                showStaff(*f.dm, "1009");
            } else if (action == u"replace") {
                const int result = f.dm->ReplaceCard("66666662");
                got = result <= 0 ? QString() : QString::number(result);
            } else {
                f.dm->tbSWrkCrd.Delete();
            }
        } catch (const platform::EngineError& error) {
            got = error.message();
        }
        QTest::qWait(20);
        const qint64 stall = probe.worstMs();
        if (dropper.joinable())
            dropper.join();
        relay.forward();
        qInfo("%s: the event loop was held %lld ms", QTest::currentDataTag(), stall);
        QVERIFY2(stall < kLongestFreezeMs, qPrintable(QString::number(stall)));
        if (message.isEmpty())
            QVERIFY2(got.isEmpty(), qPrintable(got));
        else
            QVERIFY2(got.contains(message), qPrintable(got));
        // No password in what the operator is shown.
        QVERIFY(!got.contains(testPgParam("password")));
        QCOMPARE(cardRows(f.db, 1), rows);
        // The server let the cut session go, and its locks with it, within the bound.
        if (fault != u"hold after COMMIT")
            QTRY_COMPARE_WITH_TIMEOUT(
                f.db.scalar("SELECT count(*) FROM pg_stat_activity WHERE pid = " + pid),
                QString("0"), 1000);
        // The desk goes on without a new start.
        showStaff(*f.dm, "1002");
        QCOMPARE(f.dm->tbSEmploy.FieldByName("EmplyCD").AsString(), QString("1002"));
    }
};

QTEST_GUILESS_MAIN(TestPgNetwork)
#include "tst_pg_network.moc"
