// Two desks, each a process of its own with its own connection, press OK at the same moment on
// one database: one staff member with two different cards, and one card for two staff members.
#include "support/DataModuleFixture.h"
#include "support/Desk.h"

#include <QTest>

namespace
{

const QString kStaffCode = QStringLiteral("1008"); // no cards in the sample
constexpr int kStaff = 8;

// "result N" as N; anything else (an error, no answer) as a value no rule gives.
int resultOf(const QString& answer)
{
    bool ok = false;
    const int value = answer.startsWith(u"result ") ? answer.mid(7).toInt(&ok) : 0;
    return ok ? value : -999;
}

bool isOpen(const QStringList& row)
{
    return (row[1] == u"P" || row[1] == u"T") && (row[3].isEmpty() || row[3].toInt() > 0);
}

int rowsWithCard(const TestDatabase& db, const QString& card)
{
    return db.scalar("SELECT COUNT(*) FROM Swrkcrdd WHERE WrkCrdCD = '" + card + "'").toInt();
}

} // namespace

class TestTwoDesks : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Both desks show the staff member, then both press OK with a card of their own. The staff
    // member never holds two open cards of one type, no card is recorded twice, and a desk that
    // is refused has written nothing.
    void sameStaffDifferentCards_data()
    {
        QTest::addColumn<QString>("opA");
        QTest::addColumn<QString>("opB");
        QTest::addColumn<bool>("endedFirst"); // the open cards ended before each round
        const char* pairs[][2] = {
            {"replace", "replace"}, {"assign", "assign"}, {"replace", "assign"}};
        for (const auto& pair : pairs) {
            for (const bool ended : {false, true}) {
                const QByteArray name = QByteArray(pair[0]) + "/" + pair[1] +
                                        (ended ? ", cards ended" : ", cards open");
                QTest::newRow(name.constData()) << pair[0] << pair[1] << ended;
            }
        }
    }
    void sameStaffDifferentCards()
    {
        QFETCH(QString, opA);
        QFETCH(QString, opB);
        QFETCH(bool, endedFirst);
        TestDatabase db;
        Desk a;
        Desk b;
        QCOMPARE(a.greeting(), QString("ready"));
        QCOMPARE(b.greeting(), QString("ready"));
        const QString yesterday2 = QDate::currentDate().addDays(-2).toString(Qt::ISODate);
        const QString today = QDate::currentDate().toString(Qt::ISODate);

        for (int round = 0; round < 20; ++round) {
            if (endedFirst)
                db.exec(QString("UPDATE Swrkcrdd SET DtCrdTrm = '%1' WHERE EmplyID = %2 AND "
                                "(DtCrdTrm IS NULL OR DtCrdTrm > '%3')")
                            .arg(yesterday2)
                            .arg(kStaff)
                            .arg(today));
            const QStringList before = cardRows(db, kStaff);
            QVERIFY(a.ask("show " + kStaffCode).startsWith("shown"));
            QVERIFY(b.ask("show " + kStaffCode).startsWith("shown"));
            const QString cards[2] = {QString("A%1").arg(round, 3, 10, QChar('0')),
                                      QString("B%1").arg(round, 3, 10, QChar('0'))};
            // Each desk is first to OK in every other round.
            if (round % 2 == 0)
                a.send(opA + ' ' + cards[0]);
            b.send(opB + ' ' + cards[1]);
            if (round % 2 == 1)
                a.send(opA + ' ' + cards[0]);
            const QString answers[2] = {a.reply(), b.reply()};
            const QStringList after = cardRows(db, kStaff);
            const QString what =
                QString("round %1: A %2 %3 -> %4, B %5 %6 -> %7\nbefore %8\nafter  %9")
                    .arg(round)
                    .arg(opA, cards[0], answers[0], opB, cards[1], answers[1], before.join(", "),
                         after.join(", "));

            int successes = 0;
            for (int d = 0; d < 2; ++d) {
                const int result = resultOf(answers[d]);
                QVERIFY2(QList<int>({BadgeCode::NeverIssued, BadgeCode::FreeAgain,
                                     BadgeCode::SwapFailed, BadgeCode::AddFailed})
                             .contains(result),
                         qPrintable(what));
                if (result <= 0)
                    ++successes;
                // A refused desk wrote nothing; an accepted card is recorded once, for the staff.
                QVERIFY2(rowsWithCard(db, cards[d]) == (result <= 0 ? 1 : 0), qPrintable(what));
                const bool recordedForTheStaff =
                    after.contains(cards[d] + "|P|0|") || after.contains(cards[d] + "|T|0|") ||
                    after.contains(cards[d] + "|P|0|-1") || after.contains(cards[d] + "|T|0|-1");
                QVERIFY2(recordedForTheStaff == (result <= 0), qPrintable(what));
            }
            QVERIFY2(successes >= 1, qPrintable(what));
            if (opA == u"replace" && opB == u"replace")
                QVERIFY2(successes == 1, qPrintable(what)); // both showed the same card
            // Earlier rows stay; at most one old card is ended for each card added.
            QVERIFY2(after.size() == before.size() + successes, qPrintable(what));
            int ended = 0;
            for (int i = 0; i < before.size(); ++i) {
                if (after[i] == before[i])
                    continue;
                const QStringList was = before[i].split('|');
                QVERIFY2(isOpen(was) && after[i] == QStringList(was.mid(0, 3)).join('|') + "|-1",
                         qPrintable(what));
                ++ended;
            }
            QVERIFY2(ended <= successes, qPrintable(what));
            int openP = 0;
            int openT = 0;
            for (const QString& row : after) {
                const QStringList f = row.split('|');
                if (isOpen(f))
                    ++(f[1] == u"P" ? openP : openT);
            }
            QVERIFY2(openP <= 1 && openT <= 1, qPrintable(what));
        }
    }

    // A desk refused because another desk swapped the card it showed never acts on the card
    // that desk gave until it has shown it.
    void refusedDeskActsOnlyOnWhatItShows()
    {
        TestDatabase db;
        db.exec("INSERT INTO Swrkcrdd (EmplyID, WrkCrdCD, TranType, DtCrdCrt) VALUES (8, "
                "'SHOWN001', 'P', '2020-01-01')");
        Desk a;
        Desk b;
        QCOMPARE(a.greeting(), QString("ready"));
        QCOMPARE(b.greeting(), QString("ready"));
        QCOMPARE(a.ask("show 1008"), QString("shown SHOWN001"));
        QCOMPARE(b.ask("show 1008"), QString("shown SHOWN001"));
        QCOMPARE(resultOf(b.ask("replace DESKB001")), 0);
        QCOMPARE(resultOf(a.ask("replace DESKA001")), BadgeCode::SwapFailed);
        QCOMPARE(resultOf(a.ask("replace DESKA001")), BadgeCode::SwapFailed);
        QCOMPARE(rowsWithCard(db, "DESKA001"), 0);
        QCOMPARE(a.ask("show 1008"), QString("shown DESKB001"));
        QCOMPARE(resultOf(a.ask("replace DESKA001")), 0);
        QCOMPARE(cardRows(db, kStaff).mid(1), (QStringList{"DESKB001|P|0|-1", "DESKA001|P|0|"}));
    }

    // Two desks present the same card for two staff members at the same moment: one gets it.
    void oneCardForTwoStaff()
    {
        TestDatabase db;
        Desk a;
        Desk b;
        QCOMPARE(a.greeting(), QString("ready"));
        QCOMPARE(b.greeting(), QString("ready"));
        for (int round = 0; round < 10; ++round) {
            const QString card = QString("RACE%1").arg(round, 4, 10, QChar('0'));
            QVERIFY(a.ask("show 1008").startsWith("shown"));
            QVERIFY(b.ask("show 1016").startsWith("shown"));
            a.send("assign " + card);
            b.send((round % 2 ? "replace " : "assign ") + card);
            QList<int> results{resultOf(a.reply()), resultOf(b.reply())};
            std::sort(results.begin(), results.end());
            QCOMPARE(results, (QList<int>{0, 1}));
            QCOMPARE(rowsWithCard(db, card), 1);
        }
    }
};

QTEST_GUILESS_MAIN(TestTwoDesks)
#include "tst_twodesks.moc"
