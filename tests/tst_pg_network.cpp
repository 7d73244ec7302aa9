// A desk behind a network that fails: a relay of the tests' own between the desk and the server
// pauses, drops, or holds the server's answer to a chosen statement. Each case measures how
// long the event loop was held, the message, and the rows afterwards. The desk runs with the
// default limits, so the bound it proves is the one every desk gets.
#include "data/BadgeCode.h"
#include "platform/db/Database.h"
#include "platform/db/EngineError.h"
#include "platform/ui/Application.h"
#include "platform/ui/CallWaitBox.h"
#include "support/DataModuleFixture.h"
#include "support/Relay.h"
#include "support/StallProbe.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <thread>

namespace
{

constexpr qint64 kLongestFreezeMs = 10000;
constexpr int kClick = -1; // the panel's button clicked

void showStaff(TdmBadge& dm, const QString& code)
{
    QVERIFY(dm.LocateStaff(code));
    dm.GetCurrentCard();
}

// What Qt's driver says when a statement outlives its connection, or a connection is removed
// while held: neither may happen when a connection is lost or closed.
const QRegularExpression kDriverLeftovers("Unable to free statement|still in use");

// Opens the data module through the relay, in the clear so that the relay sees which statement
// passes, on staff member 1001.
void openBehind(DataModuleFixture& f, const Relay& relay)
{
    f.db.routeThrough(relay.port(), "sslmode = disable\n");
    f.open();
    QVERIFY2(f.errors.isEmpty(), qPrintable(f.errors.join('\n')));
    showStaff(*f.dm, "1001");
}

// Sets the relay's fault as a case names it.
void applyFault(Relay& relay, const QString& fault)
{
    if (fault == u"pause")
        relay.pause();
    else if (fault.startsWith(u"pause at ") || fault.startsWith(u"drop at "))
        relay.pauseAt(fault.section(u' ', 2).toUtf8());
    else if (fault.startsWith(u"hold after COMMIT"))
        relay.holdRepliesAfter("COMMIT", 0);
    else if (fault == u"hold after DELETE")
        relay.holdRepliesAfter("DELETE", 1); // its PREPARE passes, its EXECUTE's answer not
}

// Runs a case's action on the cards of the staff member shown (1001; 1008, who has none, for
// an add); the error's message, the refusal's code, or empty when it went through.
QString runAction(TdmBadge& dm, const QString& action)
{
    try {
        if (action == u"show") {
            showStaff(dm, "1009");
        } else if (action == u"replace" || action == u"add" ||
                   action == u"replace with the card shown") {
            const int result =
                dm.ReplaceCard(action == u"replace with the card shown" ? "10000001" : "66666662");
            return result <= 0 ? QString() : QString::number(result);
        } else {
            dm.tbSWrkCrd.Delete();
        }
    } catch (const platform::EngineError& error) {
        return error.message();
    }
    return {};
}

// What the operator met of the wait panel, looked at while the call waits.
struct WaitSeen {
    qint64 shownAfterMs = -1;
    QString text;
    bool focusKept = false;
    bool inside = false; // the whole panel within its window
    bool busyCursor = false;
    bool waiting = false;
    QString askedMeanwhile; // what a second call, asked by a timer while the first waits, met
    qint64 keyAtMs = -1;
};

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
        QTest::addColumn<QStringList>("rows"); // the staff member's cards afterwards
        // The same action again, as the operator tries again: what it gives, and the cards then.
        QTest::addColumn<QString>("again");
        QTest::addColumn<QStringList>("rowsAgain");
        const QStringList before{"10000001|P|-401|"};
        const QStringList swapped{"10000001|P|-401|-1", "66666662|P|0|"};
        const QString lost = "The connection to the database server was lost, so this action "
                             "was not done; nothing of it was written half-way.";
        QTest::newRow("idle cut, then a look-up")
            << "pause"
            << "show"
            << "the server did not answer within 7 s" << before << QString() << before;
        QTest::newRow("cut in the middle of a swap")
            << "pause at INSERT"
            << "replace" << QString::number(BadgeCode::SwapFailed) << before << QString()
            << swapped;
        QTest::newRow("dropped in the middle of a swap")
            << "drop at INSERT"
            << "replace" << QString::number(BadgeCode::SwapFailed) << before << QString()
            << swapped;
        QTest::newRow("answer to a swap's COMMIT lost")
            << "hold after COMMIT"
            << "replace" << QString() << swapped << QString() << swapped;
        // The transaction's number settles it: a new connection finds the swap not written.
        const QString notWritten =
            "A new connection found it not written: nothing of this action was kept";
        QTest::newRow("swap's COMMIT dropped on the way")
            << "drop at COMMIT"
            << "replace" << notWritten << before << QString() << swapped;
        QTest::newRow("add's COMMIT dropped on the way")
            << "drop at COMMIT"
            << "add" << notWritten << QStringList() << QString() << QStringList{"66666662|P|0|"};
        // Written, but nobody can tell: the cursor stays on the row as written, and OK again
        // finds the card held.
        QTest::newRow("add's COMMIT unanswered, then a stopped network")
            << "hold after COMMIT, then pause"
            << "add"
            << "the server cannot be asked whether it was written" << QStringList{"66666662|P|0|"}
            << QString() << QStringList{"66666662|P|0|"};
        // Nothing written, nothing to settle, whether or not the server can be asked.
        QTest::newRow("cut at the COMMIT of nothing to do")
            << "pause at COMMIT"
            << "replace with the card shown" << lost << before << QString() << before;
        QTest::newRow("answer to a DELETE lost")
            << "hold after DELETE"
            << "delete" << lost << before << QString() << QStringList();
        QTest::newRow("answer to a DELETE's COMMIT lost")
            << "hold after COMMIT"
            << "delete" << QString() << QStringList()
            << QString("Cannot delete: Swrkcrdd.db has no current row") << QStringList();
    }
    void faultEndsWithinTheBound()
    {
        QFETCH(QString, fault);
        QFETCH(QString, action);
        QFETCH(QString, message);
        QFETCH(QStringList, rows);
        QFETCH(QString, again);
        QFETCH(QStringList, rowsAgain);
        // The lost connection's statements go with it, without asking the server for each.
        QTest::failOnWarning(kDriverLeftovers);
        DataModuleFixture f;
        Relay relay(quint16(testPgParam("port").toInt()));
        openBehind(f, relay);
        const QString staff = action == u"add" ? "1008" : "1001";
        const int staffId = staff.right(1).toInt();
        showStaff(*f.dm, staff);
        const QString pid = f.dm->BadgeDB.selectValue("SELECT pg_backend_pid()", {}).toString();

        std::thread dropper;
        applyFault(relay, fault);
        if (fault.startsWith(u"drop"))
            dropper = std::thread([&relay] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                relay.drop();
                relay.forward();
            });
        else if (fault.endsWith(u"then pause"))
            dropper = std::thread([&relay] {
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                relay.pause();
            });

        StallProbe probe;
        QTest::qWait(20);
        const QString got = runAction(*f.dm, action);
        QTest::qWait(20);
        const qint64 stall = probe.worstMs();
        if (dropper.joinable())
            dropper.join();
        if (fault.endsWith(u"then pause"))
            relay.drop();
        relay.forward();
        qInfo("%s: the event loop was held %lld ms", QTest::currentDataTag(), stall);
        QVERIFY2(stall < kLongestFreezeMs, qPrintable(QString::number(stall)));
        if (message.isEmpty())
            QVERIFY2(got.isEmpty(), qPrintable(got));
        else
            QVERIFY2(got.contains(message), qPrintable(got));
        // No password in what the operator is shown.
        QVERIFY(!got.contains(testPgParam("password")));
        QCOMPARE(cardRows(f.db, staffId), rows);
        // The server let the cut session go, and its locks with it, within the bound.
        if (fault != u"hold after COMMIT")
            QTRY_COMPARE_WITH_TIMEOUT(
                f.db.scalar("SELECT count(*) FROM pg_stat_activity WHERE pid = " + pid),
                QString("0"), 1000);
        // OK again finds the staff member as OK does, and acts on the cards as stored: the
        // fault leaves nothing behind that refuses it.
        QVERIFY(f.dm->LocateChosenStaff(staff));
        const QString gotAgain = runAction(*f.dm, action);
        QCOMPARE(gotAgain, again);
        QCOMPARE(cardRows(f.db, staffId), rowsAgain);
        // The desk goes on without a new start.
        showStaff(*f.dm, "1002");
        QCOMPARE(f.dm->tbSEmploy.FieldByName("EmplyCD").AsString(), QString("1002"));
    }

    // Closing lets the prepared statements go with the connection, asking nothing of the
    // server for them: a network that stopped answering does not hold the program's end. A
    // transaction still open is rolled back if the server answers in time; if not, that is
    // shown and the connection, which ends the transaction with it, is closed all the same.
    void closingOnAStoppedNetwork_data()
    {
        QTest::addColumn<bool>("transactionOpen");
        QTest::addColumn<qint64>("boundMs");
        QTest::addColumn<QString>("shown"); // a part of the error shown; empty: none
        QTest::newRow("statements prepared") << false << qint64(2000) << QString();
        QTest::newRow("a transaction open")
            << true << kLongestFreezeMs << "the server did not answer within 7 s";
    }
    void closingOnAStoppedNetwork()
    {
        QFETCH(bool, transactionOpen);
        QFETCH(qint64, boundMs);
        QFETCH(QString, shown);
        QTest::failOnWarning(kDriverLeftovers);
        DataModuleFixture f;
        Relay relay(quint16(testPgParam("port").toInt()));
        openBehind(f, relay);
        f.dm->LocateNearestStaff("M");
        const QString pid = f.dm->BadgeDB.selectValue("SELECT pg_backend_pid()", {}).toString();
        if (transactionOpen)
            f.dm->BadgeDB.StartTransaction();
        relay.pause();
        QElapsedTimer took;
        took.start();
        f.dm.reset();
        qInfo("closed in %lld ms", took.elapsed());
        relay.forward();
        // Before, the first statement let go waited for its answer until the relay gave up,
        // and a rollback that failed ended the program from the destructor.
        QVERIFY2(took.elapsed() < boundMs, qPrintable(QString::number(took.elapsed())));
        if (shown.isEmpty()) {
            QVERIFY2(f.errors.isEmpty(), qPrintable(f.errors.join('\n')));
        } else {
            QCOMPARE(f.errors.size(), 1);
            QVERIFY2(f.errors.constFirst().contains(shown), qPrintable(f.errors.constFirst()));
        }
        // The server let the session go.
        QTRY_COMPARE_WITH_TIMEOUT(
            f.db.scalar("SELECT count(*) FROM pg_stat_activity WHERE pid = " + pid), QString("0"),
            2000);
    }

    // With the program's application object, a slow call keeps the window alive: the busy
    // cursor, then the wait box, which the operator may answer with a key to give up.
    void windowWaitsAliveAndGivesUp_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("key"); // pressed in the wait panel; 0: waited out; kClick
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("rows");
        const QStringList before{"10000001|P|-401|"};
        const QStringList swapped{"10000001|P|-401|-1", "66666662|P|0|"};
        const QString gaveUp = "You gave up waiting for the database server, so this action was "
                               "not done; nothing of it was written half-way.";
        QTest::newRow("look-up waited out")
            << "pause"
            << "show" << 0 << "the server did not answer within 7 s" << before;
        QTest::newRow("look-up given up with Esc")
            << "pause"
            << "show" << int(Qt::Key_Escape) << gaveUp << before;
        QTest::newRow("look-up given up by a click on the button")
            << "pause"
            << "show" << kClick << gaveUp << before;
        QTest::newRow("swap given up with Space")
            << "pause at INSERT"
            << "replace" << int(Qt::Key_Space) << QString::number(BadgeCode::SwapFailed) << before;
        QTest::newRow("swap's COMMIT given up: found written")
            << "hold after COMMIT"
            << "replace" << int(Qt::Key_Space) << QString() << swapped;
        QTest::newRow("DELETE given up with Esc")
            << "hold after DELETE"
            << "delete" << int(Qt::Key_Escape) << gaveUp << before;
    }
    void windowWaitsAliveAndGivesUp()
    {
        QFETCH(QString, fault);
        QFETCH(QString, action);
        QFETCH(int, key);
        QFETCH(QString, message);
        QFETCH(QStringList, rows);
        platform::Application application;
        application.setTitle("Badge Registration");
        DataModuleFixture f;
        Relay relay(quint16(testPgParam("port").toInt()));
        openBehind(f, relay);
        // The window the operator works in, typing in one of its fields.
        // As narrow as the narrowest that waits, Find Issued Card.
        QWidget window;
        QLineEdit field(&window);
        window.resize(261, 200);
        window.show();
        QApplication::setActiveWindow(&window);
        field.setFocus();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QCOMPARE(QApplication::focusWidget(), &field);
        applyFault(relay, fault);

        // Looks for the panel while the call waits, as the operator would, and answers it.
        QElapsedTimer clock;
        WaitSeen seen;
        QTimer looker;
        looker.setInterval(20);
        QObject::connect(&looker, &QTimer::timeout, [&] {
            auto* box = window.findChild<QFrame*>("databaseWaitBox");
            if (!box || !box->isVisible())
                return;
            if (seen.shownAfterMs < 0) {
                seen.shownAfterMs = clock.elapsed();
                seen.inside = window.rect().contains(box->geometry());
                seen.text = box->findChild<QLabel*>("waitText")->text();
                seen.focusKept = QApplication::focusWidget() == &field;
                seen.busyCursor = QApplication::overrideCursor() &&
                                  QApplication::overrideCursor()->shape() == Qt::WaitCursor;
                seen.waiting = platform::CallWaiter::waiting();
                try {
                    f.dm->BadgeDB.selectValue("SELECT 1", {});
                    seen.askedMeanwhile = "answered";
                } catch (const platform::DatabaseBusy& error) {
                    seen.askedMeanwhile = error.message();
                }
            }
            if (key != 0 && seen.keyAtMs < 0 && clock.elapsed() >= seen.shownAfterMs + 200) {
                seen.keyAtMs = clock.elapsed();
                if (key == kClick) { // through the window, as the pointer does
                    auto* button = box->findChild<QPushButton*>();
                    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {},
                                      button->mapTo(&window, button->rect().center()));
                } else {
                    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
                }
            }
        });
        looker.start();
        StallProbe probe;
        QTest::qWait(20);
        clock.start();
        const QString got = runAction(*f.dm, action);
        const qint64 took = clock.elapsed();
        const qint64 stall = probe.worstMs();
        looker.stop();
        relay.forward();
        qInfo("%s: the event loop was held %lld ms; the box came after %lld ms; the call took "
              "%lld ms",
              QTest::currentDataTag(), stall, seen.shownAfterMs, took);

        // The window went on: no gap longer than the moment before the busy cursor, and load.
        QVERIFY2(stall < platform::CallWaitBox::kBusyCursorAfterMs + 400,
                 qPrintable(QString::number(stall)));
        QVERIFY2(seen.shownAfterMs >= platform::CallWaitBox::kBoxAfterMs - 50 &&
                     seen.shownAfterMs < platform::CallWaitBox::kBoxAfterMs + 1500,
                 qPrintable(QString::number(seen.shownAfterMs)));
        QCOMPARE(seen.text, platform::CallWaitBox::texts().waiting);
        QVERIFY(seen.focusKept); // the panel takes no focus: no control is left or entered
        QVERIFY(seen.inside);
        QVERIFY(seen.busyCursor);
        QVERIFY(seen.waiting);
        QVERIFY2(seen.askedMeanwhile.startsWith("The program is still waiting for the database "
                                                "server's answer"),
                 qPrintable(seen.askedMeanwhile));
        QVERIFY(!platform::CallWaiter::waiting());
        if (key != 0) // given up: the call ends soon after the key, not at its bound
            QVERIFY2(took - seen.keyAtMs < 2000, qPrintable(QString::number(took - seen.keyAtMs)));
        if (message.isEmpty())
            QVERIFY2(got.isEmpty(), qPrintable(got));
        else
            QVERIFY2(got.contains(message), qPrintable(got));
        // The panel and the busy cursor went with the call.
        QVERIFY(!window.findChild<QFrame*>("databaseWaitBox"));
        QCOMPARE(QApplication::focusWidget(), &field);
        QVERIFY(!QApplication::overrideCursor());
        QCOMPARE(cardRows(f.db, 1), rows);
        // A given-up action fails as a whole: what it asks next fails at once, without a wait.
        if (key != 0 && !message.isEmpty()) {
            QElapsedTimer next;
            next.start();
            QVERIFY_THROWS_EXCEPTION(platform::EngineError, showStaff(*f.dm, "1002"));
            QVERIFY2(next.elapsed() < 1000, qPrintable(QString::number(next.elapsed())));
        }
        // The next action, from the event loop, connects again.
        QCoreApplication::processEvents();
        showStaff(*f.dm, "1002");
        QCOMPARE(f.dm->tbSEmploy.FieldByName("EmplyCD").AsString(), QString("1002"));
    }
};

QTEST_MAIN(TestPgNetwork)
#include "tst_pg_network.moc"
