// The data module on a real database: opening, the staff look-ups, the link between the staff
// cursor and the card cursor, saved positions, and the failures a user can meet.
#include "data/BadgeSchema.h"
#include "platform/db/EngineError.h"
#include "platform/db/HeldReads.h"
#include "support/DataModuleFixture.h"
#include "support/FileAccess.h"

#include <QDate>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

using platform::Table;

namespace
{

QString staffCode(TdmBadge& dm)
{
    return dm.tbSEmploy.FieldByName(BadgeSchema::EmplyCD).AsString();
}
QString cardNo(TdmBadge& dm)
{
    return dm.tbSWrkCrd.FieldByName(BadgeSchema::WrkCrdCD).AsString();
}
int cardHolder(TdmBadge& dm)
{
    return dm.tbSWrkCrd.FieldByName(BadgeSchema::EmplyID).AsInteger();
}

// Names that a linguistic collation orders otherwise than their bytes: case, accents, blanks
// and hyphens, Chinese beside Latin letters.
void addMixedNames(TestDatabase& db)
{
    const QStringList names = {"wong",      "WONG Peter", "Wong-Alice", "wong alice", "Wongalice",
                               "ng",        "Ng Brian",   "Émile",      "emile",      "Zhang",
                               "zhang wei", "張偉",       "陳",         "a",          "B"};
    for (int i = 0; i < names.size(); ++i)
        db.exec(QString("INSERT INTO Semployd (EmplyID, EmplyCD, MainName) VALUES (%1, 'M%2', "
                        "'%3')")
                    .arg(700 + i)
                    .arg(i)
                    .arg(names.at(i)));
}

// A permanent card still out for staff 1008 (identity 8, no cards in the sample), written as
// another desk would.
void addOpenCardOf1008(const TestDatabase& db, const QString& number, int issuedDaysAgo)
{
    db.exec(QString("INSERT INTO Swrkcrdd (EmplyID, WrkCrdCD, TranType, DtCrdCrt) "
                    "VALUES (8, '%1', 'P', '%2')")
                .arg(number, QDate::currentDate().addDays(-issuedDaysAgo).toString(Qt::ISODate)));
}

} // namespace

class TestDataModule : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void missingAliasRefusesToRun()
    {
        DataModuleFixture f(false);
        f.open();
        QCOMPARE(f.errors, QStringList{"You cannot run the program stand alone !"});
        QCOMPARE(f.endRequests, 1);
        QVERIFY(!f.dm->tbSEmploy.Active());
        QVERIFY(!f.dm->tbSWrkCrd.Active());
        QVERIFY(!f.dm->BadgeSes.IsAlias("Badge"));
        f.dm.reset(); // removing the alias that was never added is silent
        QCOMPARE(f.errors.size(), 1);
    }

    void opensOnLowestStaffCodeAndOldestCard()
    {
        DataModuleFixture f;
        f.open();
        QVERIFY2(f.errors.isEmpty(), qPrintable(f.errors.join('\n')));
        QVERIFY(f.dm->BadgeSes.IsAlias("Badge"));
        QCOMPARE(staffCode(*f.dm), QString("1001"));
        QCOMPARE(cardHolder(*f.dm), 1);
        QCOMPARE(cardNo(*f.dm),
                 f.db.scalar(
                     "SELECT WrkCrdCD FROM Swrkcrdd WHERE EmplyID = 1 ORDER BY DtCrdCrt LIMIT 1"));
        f.dm.reset();
        QVERIFY(f.errors.isEmpty());
    }

    void locateStaffFollowsTheLinkRule()
    {
        DataModuleFixture f;
        f.open();
        TdmBadge& dm = *f.dm;
        // Staff 1003 holds a permanent card and a newer temporary one.
        QVERIFY(dm.LocateStaff("1003"));
        QCOMPARE(cardHolder(dm), 3);
        const QString oldest = cardNo(dm);
        QCOMPARE(dm.tbSWrkCrd.RecordCount(), 2);
        dm.tbSWrkCrd.Last();
        const QString newest = cardNo(dm);
        QVERIFY(newest != oldest);

        // The same staff member again: the card cursor stays where it was put.
        QVERIFY(dm.LocateStaff("1003"));
        QCOMPARE(cardNo(dm), newest);

        // An unknown code: both cursors unmoved.
        QVERIFY(!dm.LocateStaff("99999"));
        QCOMPARE(staffCode(dm), QString("1003"));
        QCOMPARE(cardNo(dm), newest);

        // Another staff member: the card cursor goes to that one's oldest row.
        QVERIFY(dm.LocateStaff("1011"));
        QCOMPARE(cardHolder(dm), 11);
        QVERIFY(dm.LocateStaff("1003"));
        QCOMPARE(cardNo(dm), oldest);

        // A staff member without cards: the card cursor holds nothing.
        QVERIFY(dm.LocateStaff("1008"));
        QVERIFY(dm.tbSWrkCrd.IsEmpty());
        QCOMPARE(cardNo(dm), QString());
        QCOMPARE(dm.tbSWrkCrd.RecordCount(), 0);
    }

    void staffCodeIsMatchedExactly_data()
    {
        QTest::addColumn<QString>("code");
        QTest::newRow("prefix of a code") << "100";
        QTest::newRow("code with a blank") << "1001 ";
        QTest::newRow("wildcard") << "100%";
        QTest::newRow("quote") << "1001' OR '1'='1";
    }
    void staffCodeIsMatchedExactly()
    {
        QFETCH(QString, code);
        DataModuleFixture f;
        f.open();
        QVERIFY(f.dm->LocateStaff("1005"));
        QVERIFY(!f.dm->LocateStaff(code));
        QCOMPARE(staffCode(*f.dm), QString("1005"));
    }

    void nearestNameAndNameOrder()
    {
        DataModuleFixture f;
        f.open();
        TdmBadge& dm = *f.dm;
        QVERIFY(dm.LocateStaff("1010"));
        dm.tbSEmploy.setIndexFieldNames(BadgeSchema::StaffByName);
        dm.LocateNearestStaff("");
        QCOMPARE(staffCode(dm), QString("1010"));

        dm.LocateNearestStaff("Wong");
        QVERIFY(dm.GetStaffName().startsWith("Wong"));
        const QString cardCursor = cardCursorMismatch(f.db, dm);
        QVERIFY2(cardCursor.isEmpty(), qPrintable(cardCursor));

        // After the last name in the server's own collation, whichever that is.
        dm.tbSEmploy.Last();
        const QString lastByName = staffCode(dm);
        const QString pastEveryName = dm.GetStaffName() + "z";
        dm.tbSEmploy.First();
        dm.LocateNearestStaff(pastEveryName);
        QCOMPARE(staffCode(dm), lastByName);
    }

    // The nearest name is the server's: the first name at or after the text in its collation.
    void nearestNameAsTheServerSortsNames_data()
    {
        QTest::addColumn<QString>("typed");
        for (const char* typed :
             {"wong", "Wong", "WONG", "Wong A", "ng", "N", "emile", "E", "z", "陳", "張", "A"})
            QTest::newRow(typed) << QString::fromUtf8(typed);
    }
    void nearestNameAsTheServerSortsNames()
    {
        QFETCH(QString, typed);
        DataModuleFixture f;
        addMixedNames(f.db);
        f.open();
        TdmBadge& dm = *f.dm;
        dm.tbSEmploy.setIndexFieldNames(BadgeSchema::StaffByName);
        dm.LocateNearestStaff(typed);
        const QString expected = f.db.scalar("SELECT EmplyCD FROM Semployd WHERE MainName >= '" +
                                             typed + "' ORDER BY MainName, EmplyID LIMIT 1");
        QCOMPARE(staffCode(dm), expected);
    }

    // Walks the whole name order (names may be empty) both ways and compares it with the
    // database's own ORDER BY.
    void walksTheNameOrderBothWays()
    {
        DataModuleFixture f;
        addMixedNames(f.db);
        f.open();
        Table& staff = f.dm->tbSEmploy;
        staff.setIndexFieldNames(BadgeSchema::StaffByName);
        const QString nullsFirst =
            f.db.engine() == TestDatabase::Engine::Postgres ? " NULLS FIRST" : "";
        const QStringList expected = f.db.column(
            QString("SELECT EmplyCD FROM Semployd ORDER BY MainName%1, EmplyID").arg(nullsFirst));
        QStringList forward;
        for (staff.First(); !staff.Eof(); staff.Next())
            forward << staff.FieldByName(BadgeSchema::EmplyCD).AsString();
        QCOMPARE(forward, expected);
        QStringList backward;
        for (staff.Last(); !staff.Bof(); staff.Prior())
            backward.prepend(staff.FieldByName(BadgeSchema::EmplyCD).AsString());
        QCOMPARE(backward, expected);
    }

    // Positions in the order, as the grid uses them, on a table big enough to count from
    // either side of the middle row; names include empty ones.
    void positionsInTheNameOrder()
    {
        DataModuleFixture f;
        for (int i = 0; i < 1500; i += 100) {
            QString values;
            for (int k = i; k < i + 100; ++k)
                values +=
                    QString("%1(%2, 'X%2', %3)")
                        .arg(values.isEmpty() ? "" : ",")
                        .arg(5000 + k)
                        .arg(k % 13 == 0
                                 ? "NULL"
                                 : QString("'Name %1'").arg((k * 7919) % 1500, 4, 10, QChar('0')));
            f.db.exec("INSERT INTO Semployd (EmplyID, EmplyCD, MainName) VALUES " + values);
        }
        f.open();
        Table& staff = f.dm->tbSEmploy;
        staff.setIndexFieldNames(BadgeSchema::StaffByName);
        const qint64 total = staff.RecordCount();
        QCOMPARE(total, qint64(1800));
        QList<Table::Row> rows;
        for (staff.First(); !staff.Eof(); staff.Next())
            rows << *staff.currentRow();
        QCOMPARE(rows.size(), int(total));
        for (int at : {0, 1, 17, 150, 899, 900, 901, 1333, 1798, 1799}) {
            QCOMPARE(staff.rankOf(rows.at(at), total), qint64(at));
            QCOMPARE(staff.rankOf(rows.at(at)), qint64(at));
            const auto found = staff.rowAtRank(at, total);
            QVERIFY(found);
            QCOMPARE(staff.identityOf(*found), staff.identityOf(rows.at(at)));
        }
        QVERIFY(!staff.rowAtRank(total, total));
    }

    void emptyNameReadsAsEmptyText()
    {
        DataModuleFixture f;
        f.open();
        QVERIFY(f.dm->LocateStaff("1025"));
        QCOMPARE(f.dm->GetStaffName(), QString());
        QVERIFY(f.dm->LocateStaff("1001"));
        QVERIFY(!f.dm->GetStaffName().isEmpty());
    }

    // Showing a staff member reads their card rows once: the current card is decided on the rows
    // the card cursor read when it followed, as long as no statement ran since; after one, or
    // when the staff member holds more rows than are read whole, they are read again.
    void currentCardDecidedOnTheRowsJustRead()
    {
        DataModuleFixture f;
        f.open();
        TdmBadge& dm = *f.dm;
        addOpenCardOf1008(f.db, "FIRST001", 50);
        QVERIFY(dm.LocateStaff("1008"));
        quint64 before = dm.BadgeDB.statementsRun();
        QCOMPARE(dm.GetCurrentCard(), QString("FIRST001"));
        QCOMPARE(dm.BadgeDB.statementsRun(), before);

        // Another desk issues a newer card. The same staff member shown again reads the staff
        // row (the card cursor stays), so the rows held before are not reused.
        addOpenCardOf1008(f.db, "SECOND01", 40);
        QVERIFY(dm.LocateStaff("1008"));
        before = dm.BadgeDB.statementsRun();
        QCOMPARE(dm.GetCurrentCard(), QString("SECOND01"));
        QCOMPARE(dm.BadgeDB.statementsRun(), before + 1);

        // Any statement between: read again.
        addOpenCardOf1008(f.db, "THIRD001", 30);
        QVERIFY(dm.LocateStaff("1001"));
        QVERIFY(dm.LocateStaff("1008"));
        dm.CheckCardInUse("NOSUCHNO");
        QCOMPARE(dm.GetCurrentCard(), QString("THIRD001"));

        // More rows than a follow reads whole: every row is still decided on, the newest last
        // in the cursor's order.
        for (int i = 0; i < 40; ++i)
            addOpenCardOf1008(f.db, QString("MANY%1").arg(i, 4, 10, QChar('0')),
                              i == 19 ? 5 : 80 + i);
        QVERIFY(dm.LocateStaff("1001"));
        QVERIFY(dm.LocateStaff("1008"));
        QCOMPARE(dm.GetCurrentCard(), QString("MANY0019"));
        QCOMPARE(cardCursorMismatch(f.db, dm), QString());

        // A number given out again and again: its rows, read with the first, are walked without
        // another statement, to the one still out or to the end.
        const auto addReturned = [&](const QString& number, int issuedDaysAgo) {
            const QDate today = QDate::currentDate();
            f.db.exec(QString("INSERT INTO Swrkcrdd (EmplyID, WrkCrdCD, TranType, DtCrdCrt, "
                              "DtCrdTrm) VALUES (9, '%1', 'P', '%2', '%3')")
                          .arg(number, today.addDays(-issuedDaysAgo).toString(Qt::ISODate),
                               today.addDays(-issuedDaysAgo + 10).toString(Qt::ISODate)));
        };
        for (int daysAgo : {300, 200, 100}) {
            addReturned("REUSED01", daysAgo);
            addReturned("REUSED02", daysAgo);
        }
        addOpenCardOf1008(f.db, "REUSED01", 20);
        const struct {
            QString number;
            int code;
        } reused[] = {{"REUSED01", BadgeCode::InUse}, {"REUSED02", BadgeCode::FreeAgain}};
        for (const auto& card : reused) {
            before = dm.BadgeDB.statementsRun();
            QCOMPARE(dm.CheckCardInUse(card.number), card.code);
            QCOMPARE(dm.BadgeDB.statementsRun(), before + 1);
        }
    }

    // The rows read as the card cursor followed are walked without a seek only while no
    // statement ran since; after one, a walk sees another desk's change as a seek does.
    void walkAfterAnotherDesksChangeSeesIt()
    {
        DataModuleFixture f;
        f.open();
        TdmBadge& dm = *f.dm;
        addOpenCardOf1008(f.db, "OLD00001", 50);
        addOpenCardOf1008(f.db, "OLD00002", 40);
        QVERIFY(dm.LocateStaff("1008"));
        QCOMPARE(cardNo(dm), QString("OLD00001"));
        f.db.exec("DELETE FROM Swrkcrdd WHERE WrkCrdCD = 'OLD00002'");
        addOpenCardOf1008(f.db, "NEW00001", 30);
        QCOMPARE(dm.tbSWrkCrd.RecordCount(), 2);
        dm.tbSWrkCrd.Next();
        QCOMPARE(cardNo(dm), QString("NEW00001"));
        dm.tbSWrkCrd.Next();
        QVERIFY(dm.tbSWrkCrd.Eof());
        QCOMPARE(cardNo(dm), QString("NEW00001"));
    }

    // Next from the first card row walks the staff member's rows in order and ends after the
    // last: without a statement while the rows read with the first are all of them and fresh,
    // with seeks when they are more or a statement ran since.
    void walkOverTheCardRows_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("statementBetween");
        QTest::addColumn<bool>("seeks");
        QTest::newRow("few, fresh") << 3 << false << false;
        QTest::newRow("few, a statement between") << 3 << true << true;
        QTest::newRow("more than read at once") << 40 << false << true;
    }
    void walkOverTheCardRows()
    {
        QFETCH(int, rows);
        QFETCH(bool, statementBetween);
        QFETCH(bool, seeks);
        DataModuleFixture f;
        for (int i = 0; i < rows; ++i)
            addOpenCardOf1008(f.db, QString("WALK%1").arg(i, 4, 10, QChar('0')), 500 - i);
        f.open();
        TdmBadge& dm = *f.dm;
        QVERIFY(dm.LocateStaff("1008"));
        if (statementBetween)
            dm.CheckCardInUse("NOSUCHNO");
        const quint64 before = dm.BadgeDB.statementsRun();
        QStringList walked{cardNo(dm)};
        for (dm.tbSWrkCrd.Next(); !dm.tbSWrkCrd.Eof(); dm.tbSWrkCrd.Next())
            walked << cardNo(dm);
        QStringList expected;
        for (int i = 0; i < rows; ++i)
            expected << QString("WALK%1").arg(i, 4, 10, QChar('0'));
        QCOMPARE(walked, expected);
        QCOMPARE(dm.BadgeDB.statementsRun() > before, seeks);
    }

    void savedCardPositions()
    {
        DataModuleFixture f;
        f.open();
        TdmBadge& dm = *f.dm;
        // No card rows: no position; restoring leaves the cursor alone.
        QVERIFY(dm.LocateStaff("1008"));
        dm.SaveCardPosition();
        QVERIFY(dm.CardPosition.isEmpty());
        dm.RestoreCardPosition();
        dm.ReleaseCardPosition();

        QVERIFY(dm.LocateStaff("1003"));
        dm.SaveCardPosition();
        const QString saved = cardNo(dm);
        dm.tbSWrkCrd.Last();
        dm.RestoreCardPosition();
        QCOMPARE(cardNo(dm), saved);

        // The saved row deleted: an error, and the cursor where the deletion left it.
        dm.tbSWrkCrd.Delete();
        const QString after = cardNo(dm);
        QVERIFY(after != saved);
        QVERIFY_THROWS_EXCEPTION(platform::EngineError, dm.RestoreCardPosition());
        QCOMPARE(cardNo(dm), after);
        dm.ReleaseCardPosition();
        QVERIFY(dm.CardPosition.isEmpty());
    }

    void pausedNotificationsStopTheCardCursor()
    {
        DataModuleFixture f;
        f.open();
        TdmBadge& dm = *f.dm;
        int notices = 0;
        connect(&dm.dsSEmploy, &platform::DataSource::dataChanged, this, [&] { ++notices; });
        dm.tbSEmploy.DisableControls();
        QVERIFY(dm.LocateStaff("1003"));
        dm.tbSEmploy.setIndexFieldNames(BadgeSchema::StaffByName);
        dm.tbSEmploy.Refresh();
        QCOMPARE(notices, 0);
        QCOMPARE(cardHolder(dm), 1);
        dm.tbSEmploy.EnableControls();
        QCOMPARE(notices, 1);
        QCOMPARE(cardHolder(dm), 3);
        QCOMPARE(staffCode(dm), QString("1003"));
    }

    void missingTableIsReported()
    {
        DataModuleFixture f;
        f.db.exec("DROP TABLE Swrkcrdd");
        f.open();
        QCOMPARE(f.errors.size(), 1);
        QVERIFY2(f.errors.first().contains("Swrkcrdd.db"), qPrintable(f.errors.first()));
        QVERIFY(f.dm->tbSEmploy.Active());
        QVERIFY(!f.dm->tbSWrkCrd.Active());
        QVERIFY_THROWS_EXCEPTION(platform::EngineError, f.dm->tbSWrkCrd.RecordCount());
    }

    void passwordFileReadableByOthersIsRefused()
    {
        DataModuleFixture f;
        QVERIFY(letOthersRead(f.db.configFile()));
        f.open();
        // The file is not used, so the alias is missing as without it.
        QCOMPARE(f.errors.size(), 2);
        QVERIFY2(f.errors.first().contains("other users can read it"),
                 qPrintable(f.errors.first()));
        QCOMPARE(f.errors.at(1), QString("You cannot run the program stand alone !"));
        QCOMPARE(f.endRequests, 1);
        QVERIFY(!f.dm->tbSEmploy.Active());
    }

    void wrongPasswordGivesTheEngineError()
    {
        if (TestDatabase::engineUnderTest() != TestDatabase::Engine::Postgres)
            QSKIP("SQLite databases take no password");
        DataModuleFixture f;
        f.db.writeConfig("password = WRONGPW1", true);
        f.open();
        QCOMPARE(f.errors.size(), 1);
        QVERIFY2(f.errors.first().contains("password", Qt::CaseInsensitive),
                 qPrintable(f.errors.first()));
        QVERIFY(!f.errors.first().contains("WRONGPW1"));
        QVERIFY(!f.dm->tbSEmploy.Active());
    }

    // Opening reads the catalog and the first rows together. However it ends, it leaves no
    // lock behind: another program writes at once, and the program's own writes can start.
    void openingLeavesNoLockBehind_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("opened") << QString();
        QTest::newRow("card table missing") << QString("DROP TABLE Swrkcrdd");
        QTest::newRow("staff code column missing")
            << QString("ALTER TABLE Semployd RENAME COLUMN EmplyCD TO StaffCode");
    }
    void openingLeavesNoLockBehind()
    {
        QFETCH(QString, damage);
        DataModuleFixture f;
        if (!damage.isEmpty())
            f.db.exec(damage);
        f.open();
        QCOMPARE(f.errors.isEmpty(), damage.isEmpty());
        if (f.db.engine() == TestDatabase::Engine::Sqlite)
            f.db.exec("PRAGMA busy_timeout = 0"); // a lock held would fail the write at once
        QVERIFY_THROWS_NO_EXCEPTION(
            f.db.exec("UPDATE Semployd SET MainName = MainName WHERE EmplyID = 1"));
        if (damage.isEmpty()) {
            QVERIFY(f.dm->LocateStaff("1008"));
            QCOMPARE(f.dm->ReplaceCard("55555555"), 0);
            QCOMPARE(cardRows(f.db, 8), QStringList{"55555555|P|0|"});
        }
    }

    // While reads are held together a write is refused rather than run inside the read
    // transaction, to be kept or lost at its end; once they are released it goes through.
    void writeWhileReadsAreHeldIsRefused()
    {
        DataModuleFixture f;
        if (f.db.engine() != TestDatabase::Engine::Sqlite)
            QSKIP("reads are held together on SQLite only");
        f.open();
        QVERIFY(f.dm->LocateStaff("1008"));
        const QString schemaVersion = f.db.scalar("PRAGMA schema_version");
        {
            const platform::HeldReads together(f.dm->BadgeDB);
            for (const char* write :
                 {"UPDATE Semployd SET MainName = 'Changed' WHERE EmplyID = 8",
                  "/* a note */ UPDATE Semployd SET MainName = 'Changed' WHERE EmplyID = 8",
                  "WITH t(id) AS (SELECT 8) UPDATE Semployd SET MainName = 'Changed' "
                  "WHERE EmplyID IN (SELECT id FROM t)",
                  "REPLACE INTO Semployd (EmplyID, EmplyCD, MainName) VALUES (8, '1008', "
                  "'Changed')",
                  "PRAGMA user_version = 7", "PRAGMA schema_version = 5",
                  " pragma SCHEMA_VERSION=5", "PRAGMA main.schema_version = 5"})
                QVERIFY_THROWS_EXCEPTION(platform::EngineError,
                                         f.dm->BadgeDB.execute(QString::fromUtf8(write), {}));
            QCOMPARE(
                f.dm->BadgeDB.selectValue("SELECT count(*) FROM Semployd WHERE EmplyID = ?", {8}),
                QVariant(1));                         // reads go on
            QVERIFY(!f.dm->AddCard("55555555", "P")); // its INSERT, refused and cancelled
            QVERIFY_THROWS_EXCEPTION(platform::EngineError, f.dm->ReplaceCard("55555555"));
        }
        QVERIFY(f.db.scalar("SELECT MainName FROM Semployd WHERE EmplyID = 8") != "Changed");
        QCOMPARE(f.db.scalar("PRAGMA user_version"), QString("0"));
        QCOMPARE(f.db.scalar("PRAGMA schema_version"), schemaVersion);
        QCOMPARE(cardRows(f.db, 8), QStringList());
        QCOMPARE(f.dm->ReplaceCard("55555555"), 0);
        QCOMPARE(cardRows(f.db, 8), QStringList{"55555555|P|0|"});
    }

    void lockedDatabaseGivesAClearErrorAndLosesNothing()
    {
        DataModuleFixture f;
        f.db.writeConfig(f.db.engine() == TestDatabase::Engine::Postgres
                             ? "password = " + testPgParam("password")
                             : "password = ABCD1234",
                         true, "lock_timeout_ms = 300\n");
        f.open();
        QVERIFY(f.errors.isEmpty());
        QVERIFY(f.dm->LocateStaff("1008"));
        const QStringList before = cardRows(f.db, 8);
        {
            // Another program holds the work-card table.
            f.db.exec(f.db.engine() == TestDatabase::Engine::Sqlite
                          ? "BEGIN EXCLUSIVE"
                          : "BEGIN; LOCK TABLE Swrkcrdd IN ACCESS EXCLUSIVE MODE");
            QElapsedTimer timer;
            timer.start();
            try {
                f.dm->ReplaceCard("55555555");
                QFAIL("the write went through a locked database");
            } catch (const platform::EngineError& error) {
                QVERIFY2(error.message().contains("busy"), qPrintable(error.message()));
            }
            QVERIFY(timer.elapsed() < 5000);
            f.db.exec("ROLLBACK");
        }
        QCOMPARE(cardRows(f.db, 8), before);
        QVERIFY(!f.dm->BadgeDB.InTransaction());
        // The program goes on once the lock is gone.
        QCOMPARE(f.dm->ReplaceCard("55555555"), 0);
        QCOMPARE(cardRows(f.db, 8), QStringList{"55555555|P|0|"});
    }
};

QTEST_GUILESS_MAIN(TestDataModule)
#include "tst_datamodule.moc"
