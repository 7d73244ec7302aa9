// The card rules against a real database: the decision between refusing, adding and swapping,
// the two notions of a live card, exact card numbers and failed writes.
#include "data/BadgeSchema.h"
#include "platform/db/EngineError.h"
#include "support/DataModuleFixture.h"

#include <QCoreApplication>
#include <QDate>
#include <QRegularExpression>
#include <QTest>

namespace
{

// The card presented in most tests. It never appears among the short names such as A, B or D, so a
// row with it afterwards is the one written by the call, unless the test stored it beforehand.
const QString X = QStringLiteral("77777777");
constexpr int kStaff = 8;       // code 1008, no cards in the sample
constexpr int kOtherStaff = 16; // code 1016, no cards either

// Negative offsets lie before today: -1 is yesterday, 0 today, 5 five days ahead.
QString isoDay(int offset)
{
    return QDate::currentDate().addDays(offset).toString(Qt::ISODate);
}

// Inserts "card|type|issued|returned" rows (days from today) for a staff member.
void insertRows(TestDatabase& db, int staffId, const QStringList& rows)
{
    for (const QString& row : rows) {
        // split keeps empty parts, so "A|P|-100|" gives four fields with the last one empty. The
        // closing bar is required: without it f[3] would not exist.
        const QStringList f = row.split(u'|');
        // An empty type or return day becomes NULL, while an empty card number is stored as an
        // empty text, because the statement always puts quotes round it.
        const QString type = f[1].isEmpty() ? "NULL" : "'" + f[1] + "'";
        const QString returned = f[3].isEmpty() ? "NULL" : "'" + isoDay(f[3].toInt()) + "'";
        // Quotes inside a card number are doubled so that A'B stays one literal. The four texts go
        // in through a single arg call, which fills its places in one pass, so a percent sign in a
        // card number cannot be taken for a place marker.
        db.exec(QString("INSERT INTO Swrkcrdd (EmplyID, WrkCrdCD, TranType, DtCrdCrt, DtCrdTrm) "
                        "VALUES (%1, '%2', %3, '%4', %5)")
                    .arg(staffId)
                    .arg(QString(f[0]).replace("'", "''"), type, isoDay(f[2].toInt()), returned));
    }
}

// Reads the row on which the card dataset stands, which need not be the current card: with only
// ended cards it is the oldest row.
QString cursorCard(TdmBadge& dm)
{
    return dm.tbSWrkCrd.FieldByName(BadgeSchema::WrkCrdCD).AsString();
}

// Shows the staff member as the registration window does before OK.
void showStaff(TdmBadge& dm, int staffId)
{
    // Staff codes are the id plus 1000, so id 8 is located as "1008".
    QVERIFY(dm.LocateStaff(QString::number(1000 + staffId)));
    // LocateStaff alone leaves the card cursor on the oldest row; this call moves it to the
    // current card if there is one.
    dm.GetCurrentCard();
}

// Makes inserts of card rows fail while updates still pass, so the ending of an old card can
// succeed where the new row cannot be written. Call it after insertRows, whose own rows would be
// refused too.
void refuseInserts(TestDatabase& db)
{
    if (db.engine() == TestDatabase::Engine::Sqlite) {
        // RAISE(ABORT) undoes only the failing statement and leaves an open transaction open, so
        // earlier writes of a swap go away only if the data module rolls back.
        db.exec("CREATE TRIGGER refuse_cards BEFORE INSERT ON Swrkcrdd "
                "BEGIN SELECT RAISE(ABORT, 'card rows refused'); END");
    } else {
        // PostgreSQL triggers need a function. The exception puts an open transaction into a
        // failed state, in which further statements are refused until a rollback.
        db.exec("CREATE OR REPLACE FUNCTION refuse_cards() RETURNS trigger AS $$ "
                "BEGIN RAISE EXCEPTION 'card rows refused'; END $$ LANGUAGE plpgsql");
        db.exec("CREATE TRIGGER refuse_cards BEFORE INSERT ON Swrkcrdd "
                "FOR EACH ROW EXECUTE FUNCTION refuse_cards()");
    }
}

} // namespace

// A test stores its rows, opens the data module, places the cursors on a staff member and calls a
// card operation. It then checks the result code and the stored rows, written as
// "card|type|issued|returned" with days counted from today. Codes above 0 mean that the card was
// refused or could not be written; InUse is 1 and NeverIssued is 0, which is also the plain
// success of a swap or an addition.
class TestCardRules : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Every situation of a presented card X, for AssignCard and ReplaceCard side by side.
    void decisionTable_data()
    {
        QTest::addColumn<QStringList>("rows");      // the staff member's card rows
        QTest::addColumn<QStringList>("otherRows"); // rows of another staff member
        QTest::addColumn<bool>("assign");           // AssignCard, else ReplaceCard
        QTest::addColumn<int>("result");
        QTest::addColumn<QStringList>("after"); // the staff member's rows afterwards
        // After a write the cursor must stand on the new card, after a refusal on the card where
        // it stood before.
        QTest::addColumn<QString>("cursorAfter");

        const QStringList none;
        const QString y = "-1"; // yesterday
        // Seven situations run once for each operation. The expected values differ only where
        // assign is consulted: for a permanent newest card and for a staff member with only ended
        // cards.
        for (const bool assign : {true, false}) {
            const char* op = assign ? "assign: " : "replace: ";
            auto row = [&](const char* name) -> QTestData& {
                return QTest::newRow((QByteArray(op) + name).constData());
            };

            // The check on the presented number comes before any decision about A, so A is neither
            // ended nor joined by a second card.
            row("in use by another staff member")
                << QStringList{"A|P|-100|"} << QStringList{X + "|P|-10|"} << assign
                << BadgeCode::InUse << QStringList{"A|P|-100|"} << "A";
            // With no earlier row to take a type from, both operations start a permanent card.
            row("no cards") << none << none << assign << BadgeCode::NeverIssued
                            << QStringList{X + "|P|0|"} << X;
            // FreeAgain is no refusal: the card returned 50 days ago by someone else is written as
            // a new row, and the old row stays with its former holder.
            row("issued before and returned")
                << none << QStringList{X + "|P|-90|-50"} << assign << BadgeCode::FreeAgain
                << QStringList{X + "|P|0|"} << X;
            // Here the operations part. AssignCard leaves A alone and adds X as a temporary card
            // beside it; ReplaceCard ends A yesterday and gives X the type P of the card it
            // replaces.
            row("newest current card is permanent")
                << QStringList{"A|P|-100|"} << none << assign << BadgeCode::NeverIssued
                << (assign ? QStringList{"A|P|-100|", X + "|T|0|"}
                           : QStringList{"A|P|-100|" + y, X + "|P|0|"})
                << X;
            // A temporary card is swapped by both operations: B ends yesterday and X takes over
            // its type T. The ended permanent card A plays no part.
            row("newest current card is temporary")
                << QStringList{"A|P|-100|-60", "B|T|-50|"} << none << assign
                << BadgeCode::NeverIssued
                << QStringList{"A|P|-100|-60", "B|T|-50|" + y, X + "|T|0|"} << X;
            // Only the temporary card B gives way; the permanent card A stays open under both
            // operations.
            row("permanent with a temporary beside it")
                << QStringList{"A|P|-100|", "B|T|-5|"} << none << assign << BadgeCode::NeverIssued
                << QStringList{"A|P|-100|", "B|T|-5|" + y, X + "|T|0|"} << X;
            // The oldest row decides the type for ReplaceCard; AssignCard starts a permanent card.
            row("only ended cards")
                << QStringList{"A|T|-400|-200", "B|P|-150|-20"} << none << assign
                << BadgeCode::NeverIssued
                << QStringList{"A|T|-400|-200", "B|P|-150|-20", X + (assign ? "|P|0|" : "|T|0|")}
                << X;
        }
        // These two situations stand outside the loop because the operations answer differently to
        // a card the staff member already holds: AssignCard refuses it as in use.
        QTest::newRow("assign: X is the current card")
            << QStringList{X + "|P|-100|"} << none << true << BadgeCode::InUse
            << QStringList{X + "|P|-100|"} << X;
        // ReplaceCard takes the card already at the cursor as nothing to do. NeverIssued, being 0,
        // only reports success here, and no second row for X appears.
        QTest::newRow("replace: X is the card at the cursor")
            << QStringList{X + "|P|-100|"} << none << false << BadgeCode::NeverIssued
            << QStringList{X + "|P|-100|"} << X;
    }
    void decisionTable()
    {
        QFETCH(QStringList, rows);
        QFETCH(QStringList, otherRows);
        QFETCH(bool, assign);
        QFETCH(int, result);
        QFETCH(QStringList, after);
        QFETCH(QString, cursorAfter);

        DataModuleFixture f;
        insertRows(f.db, kStaff, rows);
        insertRows(f.db, kOtherStaff, otherRows);
        f.open();
        showStaff(*f.dm, kStaff);
        QCOMPARE(assign ? f.dm->AssignCard(X) : f.dm->ReplaceCard(X), result);
        QCOMPARE(cardRows(f.db, kStaff), after);
        QCOMPARE(cursorCard(*f.dm), cursorAfter);
        // Only the number of rows is compared for the other staff member, which is enough to show
        // that nothing was added to or deleted from them.
        QCOMPARE(cardRows(f.db, kOtherStaff).size(), otherRows.size());
        QVERIFY(f.errors.isEmpty());
    }

    // A return date of today separates the two notions: CheckCardInUse still counts the card,
    // GetCurrentCard no longer does. An issue date in the future excludes a card from neither.
    void liveCardDateEdges()
    {
        DataModuleFixture f;
        insertRows(f.db, kStaff, {"RETTODAY|P|-10|0"});
        insertRows(f.db, kOtherStaff, {"FUTURE01|P|5|"});
        f.open();
        TdmBadge& dm = *f.dm;
        // Returned today: still in use, no longer current.
        QCOMPARE(dm.CheckCardInUse("RETTODAY"), BadgeCode::InUse);
        QVERIFY(dm.LocateStaff("1008"));
        QCOMPARE(dm.GetCurrentCard(), QString());
        QCOMPARE(cursorCard(dm), QString("RETTODAY"));
        // Given out from a later day and not returned: current, and in use already, so that
        // nobody else receives it today.
        QCOMPARE(dm.CheckCardInUse("FUTURE01"), BadgeCode::InUse);
        QVERIFY(dm.LocateStaff("1016"));
        QCOMPARE(dm.GetCurrentCard(), QString("FUTURE01"));
        QCOMPARE(dm.CheckCardInUse("NEVERSEE"), BadgeCode::NeverIssued);
        // Staff 8 has only a card returned today, so nothing of their own blocks a new card; both
        // refusals below come from FUTURE01 being held by staff 16.
        showStaff(dm, kStaff);
        QCOMPARE(dm.AssignCard("FUTURE01"), BadgeCode::InUse);
        QCOMPARE(dm.ReplaceCard("FUTURE01"), BadgeCode::InUse);
        QCOMPARE(cardRows(f.db, kStaff), QStringList{"RETTODAY|P|-10|0"});
    }

    // A number issued many times is decided on its rows read at once, wherever the row in use
    // stands among them: past the rows the first read brings, and with no statement per row.
    void numberIssuedManyTimes_data()
    {
        QTest::addColumn<int>("ended");      // rows returned before today, oldest first
        QTest::addColumn<bool>("lastInUse"); // then a row given out yesterday, not returned
        QTest::addColumn<int>("result");
        for (const int ended : {3, 40}) {
            QTest::addRow("%d ended", ended) << ended << false << int(BadgeCode::FreeAgain);
            QTest::addRow("%d ended, the last in use", ended)
                << ended << true << int(BadgeCode::InUse);
        }
    }
    void numberIssuedManyTimes()
    {
        QFETCH(int, ended);
        QFETCH(bool, lastInUse);
        QFETCH(int, result);
        DataModuleFixture f;
        QStringList rows;
        // The periods follow each other without overlap: i = 0 gives -200 to -199, and i = 39
        // gives -122 to -121. All of them thus end well before today and none counts as in use.
        for (int i = 0; i < ended; ++i)
            rows << QString("MANY0001|P|%1|%2").arg(-200 + 2 * i).arg(-199 + 2 * i);
        // Stored last, this row is found only if the check looks at all rows of the number instead
        // of stopping at the first ended ones.
        if (lastInUse)
            rows << "MANY0001|P|-1|";
        // The rows belong to one staff member and no staff member is located before the check:
        // CheckCardInUse asks about the number alone, whoever holds it.
        insertRows(f.db, kOtherStaff, rows);
        f.open();
        // The counter already includes the statements of opening, so only the difference across
        // the call is measured.
        const quint64 before = f.dm->BadgeDB.statementsRun();
        QCOMPARE(f.dm->CheckCardInUse("MANY0001"), result);
        const quint64 statements = f.dm->BadgeDB.statementsRun() - before;
        // The limit is the same for 3 and for 40 rows; one statement per row would exceed it in
        // both cases.
        QVERIFY2(statements <= 2, qPrintable(QString("%1 statements").arg(statements)));
    }

    // A staff member without a current card is given back a card they held before: a new row,
    // unless it was returned only today.
    void returnedCardGivenBack_data()
    {
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<int>("result");
        QTest::addColumn<QStringList>("after");
        // The presented card is the one at the cursor, yet a row is written because that row has
        // ended. The new row takes over its type T.
        QTest::newRow("returned before today")
            << QStringList{"BACK0001|T|-100|-50"} << BadgeCode::FreeAgain
            << QStringList{"BACK0001|T|-100|-50", "BACK0001|T|0|"};
        // A card returned today still counts as in use, even for the person who returned it, so it
        // can be given back only from tomorrow.
        QTest::newRow("returned today") << QStringList{"BACK0001|P|-100|0"} << BadgeCode::InUse
                                        << QStringList{"BACK0001|P|-100|0"};
        // The cursor stands on BACK0001, the oldest row, although OTHER001 was held more recently.
        // The new row is added at the end and both ended rows stay as they were.
        QTest::newRow("the oldest of several ended rows")
            << QStringList{"BACK0001|P|-100|-50", "OTHER001|P|-40|-10"} << BadgeCode::FreeAgain
            << QStringList{"BACK0001|P|-100|-50", "OTHER001|P|-40|-10", "BACK0001|P|0|"};
    }
    void returnedCardGivenBack()
    {
        QFETCH(QStringList, rows);
        QFETCH(int, result);
        QFETCH(QStringList, after);
        DataModuleFixture f;
        insertRows(f.db, kStaff, rows);
        f.open();
        showStaff(*f.dm, kStaff);
        QCOMPARE(cursorCard(*f.dm), QString("BACK0001")); // no current card: the oldest row
        QCOMPARE(f.dm->ReplaceCard("BACK0001"), result);
        QCOMPARE(cardRows(f.db, kStaff), after);
    }

    // A row without a card number never hides the current card.
    void rowWithoutANumberBesideTheCurrentCard()
    {
        DataModuleFixture f;
        insertRows(f.db, kStaff, {"|P|-100|", "CURRENT1|P|-50|"});
        f.open();
        QVERIFY(f.dm->LocateStaff("1008"));
        QCOMPARE(cursorCard(*f.dm), QString()); // the oldest row
        QCOMPARE(f.dm->GetCurrentCard(), QString("CURRENT1"));
        QCOMPARE(cursorCard(*f.dm), QString("CURRENT1"));
        // The swap ends CURRENT1, where GetCurrentCard put the cursor, and not the older row
        // without a number, which is also still open.
        QCOMPARE(f.dm->ReplaceCard(X), 0);
        QCOMPARE(cardRows(f.db, kStaff),
                 (QStringList{"|P|-100|", "CURRENT1|P|-50|-1", X + "|P|0|"}));
    }

    // The end date is yesterday even when that lies before the issue date, as in 0|-1. With today
    // as the end date the old number would still count as in use for the rest of the day.
    void swappingACardIssuedTodayEndsItTheDayBefore()
    {
        DataModuleFixture f;
        insertRows(f.db, kStaff, {"TODAY001|P|0|"});
        f.open();
        showStaff(*f.dm, kStaff);
        QCOMPARE(f.dm->ReplaceCard(X), 0);
        QCOMPARE(cardRows(f.db, kStaff), (QStringList{"TODAY001|P|0|-1", X + "|P|0|"}));
    }

    // Type Q is neither P nor T, so GetCurrentCard does not take the row as current. ReplaceCard
    // still ends it, because the cursor stands on it and it is open, and hands Q on to the new
    // card.
    void rowOfAnotherTypeIsSwappedAndItsTypeKept()
    {
        DataModuleFixture f;
        insertRows(f.db, kStaff, {"ODDTYPE1|Q|-10|"});
        f.open();
        showStaff(*f.dm, kStaff);
        QCOMPARE(cursorCard(*f.dm), QString("ODDTYPE1")); // nothing current: the oldest row
        QCOMPARE(f.dm->ReplaceCard(X), 0);
        QCOMPARE(cardRows(f.db, kStaff), (QStringList{"ODDTYPE1|Q|-10|-1", X + "|Q|0|"}));
    }

    void cardNumbersMatchOnlyThemselves_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("probe");
        QTest::addColumn<int>("inUse");
        // Quotes, LIKE wildcards, comment dashes, a backslash and a piece of SQL: each number must
        // be found as plain text, whichever way the lookup is written.
        const QStringList numbers = {"A'B", "50%", "5_1", "*", "1--2", "a\\b", "B\"C", "x OR 1"};
        for (const QString& n : numbers) {
            QTest::newRow(qPrintable("same " + n)) << n << n << BadgeCode::InUse;
        }
        // As a LIKE pattern the probe 5% would match the stored 50%. The next row turns this
        // round: there the stored 5_1 would match 521 if it were read as the pattern.
        QTest::newRow("percent is no wildcard") << "50%"
                                                << "5%" << BadgeCode::NeverIssued;
        QTest::newRow("underscore is no wildcard") << "5_1"
                                                   << "521" << BadgeCode::NeverIssued;
        QTest::newRow("star is no wildcard") << "*"
                                             << "ANY" << BadgeCode::NeverIssued;
        // Guards against a lookup or a column collation that ignores case.
        QTest::newRow("case counts") << "abc"
                                     << "ABC" << BadgeCode::NeverIssued;
        QTest::newRow("quote alone") << "A'B"
                                     << "'" << BadgeCode::NeverIssued;
        // Guards against comparisons that pad or trim blanks, as fixed-length character columns do
        // in some databases.
        QTest::newRow("trailing blank counts") << "123"
                                               << "123 " << BadgeCode::NeverIssued;
    }
    void cardNumbersMatchOnlyThemselves()
    {
        QFETCH(QString, stored);
        QFETCH(QString, probe);
        // Holds a result code, not a flag: 1 is InUse, 0 is NeverIssued.
        QFETCH(int, inUse);
        DataModuleFixture f;
        insertRows(f.db, kOtherStaff, {stored + "|P|-10|"});
        f.open();
        QCOMPARE(f.dm->CheckCardInUse(probe), inUse);
        showStaff(*f.dm, kStaff);
        // The probe now goes through the whole of AssignCard. A number in use is refused and
        // leaves staff 8 without rows; a free one is written, special characters included, as
        // their single row.
        QCOMPARE(f.dm->AssignCard(probe), inUse == 1 ? 1 : 0);
        QCOMPARE(cardRows(f.db, kStaff).size(), inUse == 1 ? 0 : 1);
    }

    void failedAddWritesNothing()
    {
        DataModuleFixture f;
        f.open();
        // Comes after opening, so that only the card writes meet the refusing trigger.
        refuseInserts(f.db);
        showStaff(*f.dm, kStaff);
        // The staff member has no card to end, so the failure is reported as AddFailed and not as
        // SwapFailed.
        QCOMPARE(f.dm->ReplaceCard(X), BadgeCode::AddFailed);
        QCOMPARE(cardRows(f.db, kStaff), QStringList());
        // The dataset must not keep the refused row on show after the database turned it down.
        QVERIFY(f.dm->tbSWrkCrd.IsEmpty());
        QCOMPARE(f.dm->AssignCard(X), BadgeCode::AddFailed);
        QCOMPARE(cardRows(f.db, kStaff), QStringList());
        // A transaction left open after a failure would draw later writes into it.
        QVERIFY(!f.dm->BadgeDB.InTransaction());
    }

    void failedSwapKeepsTheOldCard()
    {
        DataModuleFixture f;
        insertRows(f.db, kStaff, {"OLDCARD1|T|-30|"});
        f.open();
        refuseInserts(f.db);
        showStaff(*f.dm, kStaff);
        // With a card to replace, the failure is a failed swap. OLDCARD1 must come back open: the
        // stored row is checked first, then the dataset, which must not go on showing yesterday as
        // its return date.
        QCOMPARE(f.dm->ReplaceCard(X), BadgeCode::SwapFailed);
        QCOMPARE(cardRows(f.db, kStaff), QStringList{"OLDCARD1|T|-30|"});
        QCOMPARE(cursorCard(*f.dm), QString("OLDCARD1"));
        QVERIFY(f.dm->tbSWrkCrd.FieldByName(BadgeSchema::DtCrdTrm).IsNull());
        // The current card is temporary, so AssignCard too would swap it and fails in the same
        // way.
        QCOMPARE(f.dm->AssignCard(X), BadgeCode::SwapFailed);
        QCOMPARE(cardRows(f.db, kStaff), QStringList{"OLDCARD1|T|-30|"});
        QVERIFY(!f.dm->SwapCard(X));
        QCOMPARE(cardRows(f.db, kStaff), QStringList{"OLDCARD1|T|-30|"});
    }

    // OK after another desk or program changed the staff member's cards since the desk showed
    // them, and the single-desk ways of putting the card cursor elsewhere.
    void decidedOnWhatTheDeskShowed_data()
    {
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("cursor"); // "shown", "first" (a row chosen), "typed" (no Enter)
        QTest::addColumn<QStringList>("endedSince"); // cards another desk ended after the show
        QTest::addColumn<QStringList>("addedSince"); // rows another desk added after the show
        QTest::addColumn<bool>("assign");
        QTest::addColumn<int>("result");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<QString>("currentAfter"); // where a refusal leaves the card cursor
        const QStringList none;
        const QString y = "-1";
        // The card shown has been ended and D has taken its place. Swapping now would act on cards
        // the operator never saw, so nothing is written and the cursor moves to D.
        QTest::newRow("shown card swapped by another desk")
            << QStringList{"A|P|-100|"} << "shown" << QStringList{"A"} << QStringList{"D|P|0|"}
            << false << BadgeCode::SwapFailed << QStringList{"A|P|-100|" + y, "D|P|0|"}
            << QString("D");
        // The shown card A is itself unchanged, but the newer D has appeared; that alone is enough
        // to refuse.
        QTest::newRow("temporary card added by another desk")
            << QStringList{"A|P|-100|"} << "shown" << none << QStringList{"D|T|0|"} << false
            << BadgeCode::SwapFailed << QStringList{"A|P|-100|", "D|T|0|"} << QString("D");
        // Nothing was shown, so the call sets out to add a first card and its refusal is
        // AddFailed. In the next row an ended card exists, and the same change gives SwapFailed.
        QTest::newRow("first card given by another desk")
            << none << "shown" << none << QStringList{"D|P|0|"} << false << BadgeCode::AddFailed
            << QStringList{"D|P|0|"} << QString("D");
        QTest::newRow("card beside ended ones added by another desk")
            << QStringList{"A|P|-100|-50"} << "shown" << none << QStringList{"D|P|0|"} << false
            << BadgeCode::SwapFailed << QStringList{"A|P|-100|-50", "D|P|0|"} << QString("D");
        // Moving the cursor by hand counts as a choice: A is ended although B is the newest
        // current card.
        QTest::newRow("operator chose the older permanent card")
            << QStringList{"A|P|-100|", "B|T|-5|"} << "first" << none << none << false
            << BadgeCode::NeverIssued << QStringList{"A|P|-100|" + y, "B|T|-5|", X + "|P|0|"}
            << QString("");
        // The cursor is on the ended card A, so X would be added as a second open permanent card
        // beside B. That is refused; an ended card of another type, as in the temporary case
        // further down, does not clash and X is added.
        QTest::newRow("typed without Enter: an ended card beside a current one")
            << QStringList{"A|P|-100|-50", "B|P|-40|"} << "typed" << none << none << false
            << BadgeCode::SwapFailed << QStringList{"A|P|-100|-50", "B|P|-40|"} << QString("B");
        QTest::newRow("typed without Enter: the oldest card is current")
            << QStringList{"A|P|-100|", "B|T|-40|"} << "typed" << none << none << false
            << BadgeCode::NeverIssued << QStringList{"A|P|-100|" + y, "B|T|-40|", X + "|P|0|"}
            << QString("");
        QTest::newRow("a row without a card number beside a current card")
            << QStringList{"|P|-100|", "C|P|-50|"} << "shown" << none << none << false
            << BadgeCode::NeverIssued << QStringList{"|P|-100|", "C|P|-50|" + y, X + "|P|0|"}
            << QString("");
        // C is a permanent card, so AssignCard adds a temporary one beside it; the row without a
        // number is not mistaken for the staff member's card.
        QTest::newRow("assign: a row without a card number beside a current card")
            << QStringList{"|P|-100|", "C|P|-50|"} << "shown" << none << none << true
            << BadgeCode::NeverIssued << QStringList{"|P|-100|", "C|P|-50|", X + "|T|0|"}
            << QString("");
        QTest::newRow("operator chose an ended card beside a current one of its type")
            << QStringList{"A|P|-100|-50", "B|P|-40|"} << "first" << none << none << false
            << BadgeCode::SwapFailed << QStringList{"A|P|-100|-50", "B|P|-40|"} << QString("B");
        QTest::newRow("operator chose an ended temporary card beside a permanent one")
            << QStringList{"A|T|-100|-50", "B|P|-40|"} << "first" << none << none << false
            << BadgeCode::NeverIssued << QStringList{"A|T|-100|-50", "B|P|-40|", X + "|T|0|"}
            << QString("");
        // Age does not matter to AssignCard here: the temporary card B is the one swapped,
        // although the permanent A was issued later.
        QTest::newRow("assign: a temporary card older than the permanent one is swapped")
            << QStringList{"B|T|-50|", "A|P|-10|"} << "shown" << none << none << true
            << BadgeCode::NeverIssued << QStringList{"B|T|-50|" + y, "A|P|-10|", X + "|T|0|"}
            << QString("");
    }
    void decidedOnWhatTheDeskShowed()
    {
        QFETCH(QStringList, rows);
        QFETCH(QString, cursor);
        QFETCH(QStringList, endedSince);
        QFETCH(QStringList, addedSince);
        QFETCH(bool, assign);
        QFETCH(int, result);
        QFETCH(QStringList, after);
        QFETCH(QString, currentAfter);
        DataModuleFixture f;
        insertRows(f.db, kStaff, rows);
        f.open();
        TdmBadge& dm = *f.dm;
        // Showing another staff member first means that the last cards shown are not those of
        // staff 1008, who is then located without GetCurrentCard.
        if (cursor == u"typed") {
            showStaff(dm, kOtherStaff);
            QVERIFY(dm.LocateStaff("1008")); // the card cursor on the oldest row
        } else {
            showStaff(dm, kStaff);
            if (cursor == u"first")
                dm.tbSWrkCrd.First();
        }
        // Written straight to the database, past the data module, so its open dataset still holds
        // the rows as they were shown.
        for (const QString& card : endedSince)
            f.db.exec(QString("UPDATE Swrkcrdd SET DtCrdTrm = '%1' WHERE WrkCrdCD = '%2'")
                          .arg(isoDay(-1), card));
        insertRows(f.db, kStaff, addedSince);

        // Locating the same staff member again must not count as showing the cards anew, or the
        // changes made above would go unnoticed.
        QVERIFY(dm.LocateStaff("1008"));
        QCOMPARE(assign ? dm.AssignCard(X) : dm.ReplaceCard(X), result);
        QCOMPARE(cardRows(f.db, kStaff), after);
        // Refusals are the codes above 0; rows that succeed leave currentAfter empty and skip this
        // part.
        if (result > 0) {
            // The cursor now stands on the current card as stored; OK again is refused until
            // the staff member is shown again, and then swaps the card shown.
            QCOMPARE(cursorCard(dm), currentAfter);
            QCOMPARE(dm.ReplaceCard(X), BadgeCode::SwapFailed);
            QCOMPARE(cardRows(f.db, kStaff), after);
            // Shows the cards as they are now stored, which is what lets the same swap through in
            // the next step.
            QCOMPARE(dm.GetCurrentCard(), currentAfter);
            QCOMPARE(dm.ReplaceCard(X), 0);
            // indexOf with an expression matches whole entries, hence the closing .* after the
            // bar. For "D" it finds "D|T|0|" at index 1 of the row with the added temporary card.
            const int at = int(after.indexOf(QRegularExpression(currentAfter + "\\|.*")));
            const QString type = after[at].section('|', 1, 1);
            // The entry ends in an empty return field, so appending fills it: "D|T|0|" becomes
            // "D|T|0|-1", and X is expected with the same type T.
            after[at] += "-1";
            QCOMPARE(cardRows(f.db, kStaff), after + QStringList{X + "|" + type + "|0|"});
        }
    }

    // The card the desk shows, presented again: nothing to write only while its row is as shown.
    void sameCardAsShown_data()
    {
        QTest::addColumn<QString>("since"); // what another desk did after the show
        QTest::addColumn<int>("result");
        QTest::addColumn<QStringList>("after");
        QTest::newRow("unchanged") << "" << BadgeCode::NeverIssued << QStringList{"A|P|-100|"};
        // The number itself is free again after ending yesterday, but the row shown was open; the
        // call refuses instead of writing a new row for A.
        QTest::newRow("ended since")
            << QString("UPDATE Swrkcrdd SET DtCrdTrm = '%1' WHERE WrkCrdCD = 'A'").arg(isoDay(-1))
            << BadgeCode::SwapFailed << QStringList{"A|P|-100|-1"};
        QTest::newRow("deleted since") << "DELETE FROM Swrkcrdd WHERE WrkCrdCD = 'A'"
                                       << BadgeCode::SwapFailed << QStringList();
    }
    void sameCardAsShown()
    {
        QFETCH(QString, since);
        QFETCH(int, result);
        QFETCH(QStringList, after);
        DataModuleFixture f;
        insertRows(f.db, kStaff, {"A|P|-100|"});
        f.open();
        showStaff(*f.dm, kStaff);
        QCOMPARE(cursorCard(*f.dm), QString("A"));
        // An empty text stands for no change by another desk.
        if (!since.isEmpty())
            f.db.exec(since);
        QCOMPARE(f.dm->ReplaceCard("A"), result);
        QCOMPARE(cardRows(f.db, kStaff), after);
        // Holds on the path with nothing to write as well as on the refusals: whatever was begun
        // to compare the row has been closed.
        QVERIFY(!f.dm->BadgeDB.InTransaction());
    }

    // The result is the number of rows left, 2, 1 and 0 for the three deletions, so 0 stands both
    // for the last card deleted and for no card to delete. The cursor goes to the following row,
    // or to the preceding one when the newest was deleted.
    void deleteCardCountsAndPositions()
    {
        DataModuleFixture f;
        insertRows(f.db, kStaff, {"CARD0001|P|-30|-20", "CARD0002|P|-20|-10", "CARD0003|P|-10|"});
        f.open();
        TdmBadge& dm = *f.dm;
        QVERIFY(dm.LocateStaff("1016"));
        QCOMPARE(dm.DeleteCard(), 0); // no rows: nothing deleted
        QVERIFY(dm.LocateStaff("1008"));
        dm.tbSWrkCrd.Next(); // the middle row
        QCOMPARE(dm.DeleteCard(), 2);
        QCOMPARE(cursorCard(dm), QString("CARD0003"));
        QCOMPARE(dm.DeleteCard(), 1); // the newest: the preceding row follows
        QCOMPARE(cursorCard(dm), QString("CARD0001"));
        QCOMPARE(dm.DeleteCard(), 0);
        QVERIFY(dm.tbSWrkCrd.IsEmpty());
        QCOMPARE(cardRows(f.db, kStaff), QStringList());
    }
};

// Supplies a main function without a graphical application, so the tests run without a display.
// The moc file included below is needed because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestCardRules)

#include "tst_cardrules.moc"
