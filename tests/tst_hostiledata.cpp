// The card rules and the cursors on values another program may have stored: days in forms the
// engine cannot read, empty issue days, empty and 64-bit staff identities, bytes that are not
// UTF-8 in indexed texts, keys and days that the driver reads cut (PostgreSQL date-times to the
// microsecond), and a row identity taken by a newer row after a deletion.
#include "data/BadgeSchema.h"
#include "platform/db/EngineError.h"
#include "platform/db/SqliteCatalog.h"
#include "platform/ui/Application.h"
#include "platform/ui/CursorModel.h"
#include "platform/ui/MessageDlg.h"
#include "support/DataModuleFixture.h"
#include "support/Modal.h"

#include <QApplication>
#include <QColor>
#include <QDate>
#include <QLocale>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlField>
#include <QSqlIndex>
#include <QSqlRecord>
#include <QTest>

using platform::Table;

namespace
{

constexpr int kStaff = 8;       // code 1008, no cards in the sample
constexpr int kOtherStaff = 16; // code 1016, no cards either
const QString kError = "error"; // the rule raises the engine's error

bool sqlite(const TestDatabase& db)
{
    return db.engine() == TestDatabase::Engine::Sqlite;
}

QString isoDay(int offset)
{
    return QDate::currentDate().addDays(offset).toString(Qt::ISODate);
}

// The work-card table as a human-resources system may define it: any column may be empty, and
// days are kept as text where the server has no day type (SQLite keeps them as it gets them).
void looseWorkCards(TestDatabase& db)
{
    if (sqlite(db)) {
        db.exec("ALTER TABLE Swrkcrdd RENAME TO SwrkcrddOld");
        db.exec("CREATE TABLE Swrkcrdd (EmplyID INTEGER, WrkCrdCD TEXT, TranType TEXT, "
                "DtCrdCrt DATE, DtCrdTrm DATE, Remark TEXT)");
        db.exec("INSERT INTO Swrkcrdd SELECT * FROM SwrkcrddOld");
        db.exec("DROP TABLE SwrkcrddOld");
        db.exec("CREATE INDEX Swrkcrdd_Staff ON Swrkcrdd (EmplyID, DtCrdCrt)");
        db.exec("CREATE INDEX Swrkcrdd_Card ON Swrkcrdd (WrkCrdCD, DtCrdCrt)");
    } else {
        db.exec("ALTER TABLE Swrkcrdd ALTER EmplyID DROP NOT NULL, ALTER DtCrdCrt DROP NOT NULL, "
                "ALTER DtCrdCrt TYPE varchar(40), ALTER DtCrdTrm TYPE varchar(40)");
    }
}

// A staff table whose EmplyID is a plain column, not the row key, so that it may be empty.
void looseStaffIds(TestDatabase& db)
{
    if (sqlite(db)) {
        db.exec("ALTER TABLE Semployd RENAME TO SemploydOld");
        db.exec("CREATE TABLE Semployd (EmplyID INTEGER, EmplyCD TEXT NOT NULL, MainName TEXT, "
                "DeptCD TEXT)");
        db.exec("INSERT INTO Semployd SELECT * FROM SemploydOld");
        db.exec("DROP TABLE SemploydOld");
        db.exec("CREATE INDEX Semployd_EmplyCD ON Semployd (EmplyCD)");
    } else {
        db.exec("ALTER TABLE Semployd DROP CONSTRAINT semployd_pkey");
        db.exec("ALTER TABLE Semployd ADD COLUMN StaffKey serial PRIMARY KEY");
        db.exec("ALTER TABLE Semployd ALTER EmplyID DROP NOT NULL");
    }
}

void insertCard(TestDatabase& db, const QString& staffId, const QString& card,
                const QString& issued, const QString& returned)
{
    db.exec(QString("INSERT INTO Swrkcrdd (EmplyID, WrkCrdCD, TranType, DtCrdCrt, DtCrdTrm) "
                    "VALUES (%1, %2, 'P', %3, %4)")
                .arg(staffId, card, issued, returned));
}

int count(const TestDatabase& db, const QString& where)
{
    return db.scalar("SELECT COUNT(*) FROM Swrkcrdd WHERE " + where).toInt();
}

// Every row of the cursor in its order, by identity, walking forward or back; a walk that
// does not end is cut short after more steps than there are rows.
QStringList walk(Table& table, bool forward, int rows)
{
    QStringList seen;
    for (forward ? table.First() : table.Last();
         !(forward ? table.Eof() : table.Bof()) && seen.size() <= rows;
         forward ? table.Next() : table.Prior()) {
        if (forward)
            seen.append(table.identityOf(*table.currentRow()).constFirst().toString());
        else
            seen.prepend(table.identityOf(*table.currentRow()).constFirst().toString());
    }
    return seen;
}

// Sets a cursor over another table of the data module's database, in its session.
void useBadgeSession(Table& table, TdmBadge& dm, const QString& tableName)
{
    table.setSessionName(dm.BadgeSes.name());
    table.setDatabaseName("Badge");
    table.setTableName(tableName);
}

} // namespace

class TestHostileData : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        platform::MessageBoxes::clear();
        failOnUnansweredModals();
    }
    void cleanup() { stopFailingOnUnansweredModals(); }

    // A card held by staff 1008 whose issue or return day is stored as given. A value that is
    // not a day stops every rule that reads it with an error naming it; none decides on it.
    void storedDays_data()
    {
        QTest::addColumn<QString>("field");   // the day stored as given
        QTest::addColumn<QString>("stored");  // an SQL literal
        QTest::addColumn<QString>("inUse");   // CheckCardInUse, or kError
        QTest::addColumn<QString>("current"); // GetCurrentCard of the holder, or kError

        const QString held = "HELD0001";
        const QString ret = "DtCrdTrm";
        QTest::newRow("returned 31/12/2099") << ret << "'31/12/2099'" << kError << kError;
        QTest::newRow("returned garbage") << ret << "'garbage'" << kError << kError;
        QTest::newRow("returned 20991231") << ret << "20991231" << kError << kError;
        QTest::newRow("returned Julian day") << ret << "2488069.5" << kError << kError;
        QTest::newRow("returned 30 February") << ret << "'2099-02-30'" << kError << kError;
        QTest::newRow("returned with a blank after") << ret << "'2099-12-31 '" << kError << kError;
        QTest::newRow("returned with a bad hour")
            << ret << "'2099-12-31T25:00'" << kError << kError;
        QTest::newRow("returned empty text") << ret << "''"
                                             << "1" << held;
        QTest::newRow("returned later, T time") << ret << "'2099-12-31T10:00'"
                                                << "1" << held;
        QTest::newRow("returned later, blank time") << ret << "'2099-12-31 10:00:00.5'"
                                                    << "1" << held;
        QTest::newRow("returned before, zone Z") << ret << "'2020-01-01T08:00:00Z'"
                                                 << "-1" << QString();
        QTest::newRow("returned before, zone offset") << ret << "'2020-01-01 08:00:00+08:00'"
                                                      << "-1" << QString();
        QTest::newRow("returned before, zone hours") << ret << "'2020-01-01 08:00:00.123456+05'"
                                                     << "-1" << QString();
        QTest::newRow("returned before, zone seconds") << ret << "'1850-01-01 00:00:00+00:19:32'"
                                                       << "-1" << QString();
        QTest::newRow("returned with a cut zone")
            << ret << "'2099-12-31 10:00+05:3'" << kError << kError;
        QTest::newRow("returned today with a time") << ret << "'" + isoDay(0) + " 23:59'"
                                                    << "1" << QString();

        // The holder's current card does not depend on the issue day, but on the order of the
        // issue days, which an unreadable one upsets.
        const QString iss = "DtCrdCrt";
        QTest::newRow("issued 31/12/2099") << iss << "'31/12/2099'" << kError << kError;
        QTest::newRow("issued garbage") << iss << "'garbage'" << kError << kError;
        QTest::newRow("issued Julian day") << iss << "2460000" << kError << kError;
        QTest::newRow("issued empty text") << iss << "''"
                                           << "1" << held;
        QTest::newRow("issued NULL") << iss << "NULL"
                                     << "1" << held;
        // Given out from a later day and not returned: in use already.
        QTest::newRow("issued later, with a time") << iss << "'2099-12-31T00:00'"
                                                   << "1" << held;
    }
    void storedDays()
    {
        QFETCH(QString, field);
        QFETCH(QString, stored);
        QFETCH(QString, inUse);
        QFETCH(QString, current);
        DataModuleFixture f;
        looseWorkCards(f.db);
        const QString issued = field == u"DtCrdCrt" ? stored : "'" + isoDay(-10) + "'";
        const QString returned = field == u"DtCrdTrm" ? stored : QString("NULL");
        insertCard(f.db, QString::number(kStaff), "'HELD0001'", issued, returned);
        f.open();
        TdmBadge& dm = *f.dm;
        const QStringList holderRows = cardRows(f.db, kStaff);

        const auto expectError = [&](const std::function<void()>& rule) {
            try {
                rule();
                QFAIL("the rule went on");
            } catch (const platform::EngineError& error) {
                QVERIFY2(error.message().contains("Swrkcrdd") &&
                             error.message().contains(field, Qt::CaseInsensitive),
                         qPrintable(error.message()));
            }
        };

        if (inUse == kError)
            expectError([&] { dm.CheckCardInUse("HELD0001"); });
        else
            QCOMPARE(dm.CheckCardInUse("HELD0001"), inUse.toInt());

        QVERIFY(dm.LocateStaff("1008"));
        if (current == kError) {
            expectError([&] { dm.GetCurrentCard(); });
            expectError([&] { dm.AssignCard("NEWCARD1"); });
            QVERIFY(dm.LocateStaff("1008"));
            expectError([&] { dm.ReplaceCard("NEWCARD2"); });
            QCOMPARE(cardRows(f.db, kStaff), holderRows);
        } else {
            QCOMPARE(dm.GetCurrentCard(), current);
        }

        // Another staff member is given the card only when it is known to be free.
        QVERIFY(dm.LocateStaff("1016"));
        dm.GetCurrentCard();
        if (inUse == kError) {
            expectError([&] { dm.ReplaceCard("HELD0001"); });
            QCOMPARE(cardRows(f.db, kOtherStaff), QStringList());
        } else {
            QCOMPARE(dm.ReplaceCard("HELD0001"), inUse == u"1" ? 1 : -1);
            QCOMPARE(cardRows(f.db, kOtherStaff).size(), inUse == u"1" ? 0 : 1);
        }
        QVERIFY(!dm.BadgeDB.InTransaction());
    }

    // An empty issue day sorts lowest, as the card cursors order their rows, on both engines:
    // the in-use check visits that row first, and it is the holder's oldest card, not the newest.
    void emptyIssueDaySortsFirst_data()
    {
        QTest::addColumn<QString>("emptyRowReturned"); // the row issued on no day
        QTest::addColumn<QString>("datedRowReturned"); // the row issued ten days ago
        QTest::addColumn<QString>("inUse");            // CheckCardInUse, or kError
        QTest::newRow("the empty day's row unreadable") << "'garbage'"
                                                        << "NULL" << kError;
        QTest::newRow("the empty day's row in use") << "NULL"
                                                    << "'garbage'"
                                                    << "1";
    }
    void emptyIssueDaySortsFirst()
    {
        QFETCH(QString, emptyRowReturned);
        QFETCH(QString, datedRowReturned);
        QFETCH(QString, inUse);
        DataModuleFixture f;
        looseWorkCards(f.db);
        insertCard(f.db, QString::number(kOtherStaff), "'NULDAY01'", "NULL", emptyRowReturned);
        insertCard(f.db, QString::number(kOtherStaff), "'NULDAY01'", "'" + isoDay(-10) + "'",
                   datedRowReturned);
        insertCard(f.db, QString::number(kStaff), "'EMPTY001'", "NULL", "NULL");
        insertCard(f.db, QString::number(kStaff), "'DATED001'", "'" + isoDay(-10) + "'", "NULL");
        f.open();
        TdmBadge& dm = *f.dm;
        if (inUse == kError) {
            try {
                dm.CheckCardInUse("NULDAY01");
                QFAIL("the check went on");
            } catch (const platform::EngineError& error) {
                QVERIFY2(error.message().contains("DtCrdTrm", Qt::CaseInsensitive),
                         qPrintable(error.message()));
            }
        } else {
            QCOMPARE(dm.CheckCardInUse("NULDAY01"), inUse.toInt());
        }
        QVERIFY(dm.LocateStaff("1008"));
        QCOMPARE(dm.GetCurrentCard(), QString("DATED001"));
    }

    // An unreadable day sorts before or after the others as the engine likes: in an old, ended
    // row it still leaves the choice of the newest current card in doubt.
    void unreadableDayInAnOlderRow_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("stored");
        QTest::newRow("issued 20000101") << "DtCrdCrt"
                                         << "20000101";
        QTest::newRow("issued 01/01/2000") << "DtCrdCrt"
                                           << "'01/01/2000'";
        QTest::newRow("returned 01/01/2000") << "DtCrdTrm"
                                             << "'01/01/2000'";
    }
    void unreadableDayInAnOlderRow()
    {
        QFETCH(QString, field);
        QFETCH(QString, stored);
        DataModuleFixture f;
        looseWorkCards(f.db);
        const bool issued = field == u"DtCrdCrt";
        insertCard(f.db, QString::number(kStaff), "'OLD00001'",
                   issued ? stored : "'" + isoDay(-30) + "'",
                   issued ? "'" + isoDay(-20) + "'" : stored);
        insertCard(f.db, QString::number(kStaff), "'HELD0001'", "'" + isoDay(-10) + "'", "NULL");
        f.open();
        TdmBadge& dm = *f.dm;
        const QStringList holderRows = cardRows(f.db, kStaff);
        QVERIFY(dm.LocateStaff("1008"));
        QVERIFY_THROWS_EXCEPTION(platform::EngineError, dm.GetCurrentCard());
        QVERIFY_THROWS_EXCEPTION(platform::EngineError, dm.AssignCard("NEWCARD1"));
        QVERIFY(dm.LocateStaff("1008"));
        QVERIFY_THROWS_EXCEPTION(platform::EngineError, dm.ReplaceCard("NEWCARD2"));
        QCOMPARE(cardRows(f.db, kStaff), holderRows);
        QVERIFY(!dm.BadgeDB.InTransaction());
    }

    // A SQLite table whose columns carry no type keeps 12345678 and '12345678' apart, and a
    // holder 8 apart from '8': the card and the holder are still the ones the operator means.
    void untypedColumnsMatchNumbersAndTheirDigits()
    {
        DataModuleFixture f;
        if (!sqlite(f.db))
            QSKIP("PostgreSQL columns always have a type");
        f.db.exec("DROP TABLE Swrkcrdd");
        f.db.exec("CREATE TABLE Swrkcrdd (EmplyID, WrkCrdCD, TranType, DtCrdCrt, DtCrdTrm, "
                  "Remark)");
        f.db.exec("CREATE INDEX Swrkcrdd_Staff ON Swrkcrdd (EmplyID, DtCrdCrt)");
        f.db.exec("CREATE INDEX Swrkcrdd_Card ON Swrkcrdd (WrkCrdCD, DtCrdCrt)");
        insertCard(f.db, QString::number(kOtherStaff), "12345678", "'" + isoDay(-10) + "'", "NULL");
        insertCard(f.db, "'8'", "'HELD0001'", "'" + isoDay(-10) + "'", "NULL");
        f.open();
        TdmBadge& dm = *f.dm;
        QCOMPARE(dm.CheckCardInUse("12345678"), BadgeCode::InUse);
        QVERIFY(dm.LocateStaff("1008"));
        QCOMPARE(dm.GetCurrentCard(), QString("HELD0001"));
        QCOMPARE(dm.tbSWrkCrd.RecordCount(), 1);
        QCOMPARE(dm.ReplaceCard("12345678"), BadgeCode::InUse);
        QCOMPARE(dm.ReplaceCard("NEWCARD1"), BadgeCode::NeverIssued);
        const auto open = [&](const QString& card) {
            return count(f.db, "WrkCrdCD = '" + card + "' AND DtCrdTrm IS NULL");
        };
        QCOMPARE(open("HELD0001"), 0); // ended by the swap
        QCOMPARE(open("NEWCARD1"), 1);
        QCOMPARE(count(f.db, "WrkCrdCD = 12345678 AND EmplyID = 16"), 1);
        QCOMPARE(count(f.db, "CAST(WrkCrdCD AS TEXT) = '12345678'"), 1); // given to nobody else
    }

    // The catalog of the program's two tables is read once as it opens, and asked for any other
    // table a cursor opens. What other programs keep beside them stops nothing:
    // on SQLite a virtual table whose module this program lacks; on PostgreSQL a table whose
    // name differs only in case (an unquoted name means the one in lower case). A table created
    // after opening is found, named in any case.
    void catalogOfTablesOtherProgramsKeep()
    {
        DataModuleFixture f;
        if (sqlite(f.db)) {
            f.db.exec("PRAGMA writable_schema = ON");
            f.db.exec("INSERT INTO sqlite_master (type, name, tbl_name, rootpage, sql) VALUES "
                      "('table', 'Ghost', 'Ghost', 0, 'CREATE VIRTUAL TABLE Ghost USING "
                      "nosuchmodule(x)')");
            f.db.exec("PRAGMA writable_schema = OFF");
        } else {
            f.db.exec("DROP TABLE IF EXISTS \"Semployd\", \"SWRKCRDD\", later");
            f.db.exec("CREATE TABLE \"Semployd\" (x integer PRIMARY KEY)");
            f.db.exec("CREATE TABLE \"SWRKCRDD\" (y text)");
        }
        // The server's database outlives the test, and the next tests' grants name the tables.
        const auto dropTwins = qScopeGuard([&] {
            if (!sqlite(f.db))
                f.db.exec("DROP TABLE IF EXISTS \"Semployd\", \"SWRKCRDD\", later");
        });
        f.open();
        QVERIFY2(f.errors.isEmpty(), qPrintable(f.errors.join('\n')));
        // SQLite, in one read transaction: the file's header (which takes the read lock), the
        // tables' stored names (the statement that checks the file) and one description each,
        // the three cursors' first rows. PostgreSQL: the session's settings, the catalog of both
        // tables, the three cursors' first rows.
        QCOMPARE(f.dm->BadgeDB.statementsRun(), quint64(sqlite(f.db) ? 9 : 5));
        QVERIFY(f.dm->LocateStaff("1003"));
        QCOMPARE(f.dm->tbSWrkCrd.FieldByName(BadgeSchema::EmplyID).AsInteger(), 3);

        f.db.exec(QString("CREATE TABLE Later (Id INTEGER PRIMARY KEY, Name TEXT NOT NULL, Note%1)")
                      .arg(sqlite(f.db) ? "" : " integer"));
        f.db.exec("INSERT INTO Later VALUES (7, 'seven', 8)");
        if (!sqlite(f.db))
            f.db.exec("GRANT SELECT ON later TO \"" + testPgParam("user") + "\"");
        Table later;
        useBadgeSession(later, *f.dm, "LATER.db");
        later.Open();
        QCOMPARE(later.FieldByName("name").AsString(), QString("seven"));
        QCOMPARE(later.FieldByName("note").AsString(), QString("8"));
        QVERIFY(later.FindKey({7}));
        QVERIFY(!later.FindKey({8}));
    }

    // The catalog read as the program opens describes a table as the engine's driver does: its
    // columns in order with their types and NOT NULL, and the primary key's columns in the
    // driver's order, also for a table whose name differs in case from the one asked.
    void catalogDescribesTablesAsTheDriverDoes()
    {
        DataModuleFixture f;
        if (sqlite(f.db)) {
            f.db.exec("CREATE TABLE MixedTypes (a integer, b varchar(8), c bigint, "
                      "d numeric(10,2), e double, f boolean, g date, h time, i timestamp, k blob, "
                      "l text NOT NULL, m, PRIMARY KEY (b, a))");
        } else {
            f.db.exec("DROP TABLE IF EXISTS \"MixedTypes\"");
            f.db.exec("DROP DOMAIN IF EXISTS badge_t_code");
            f.db.exec("CREATE DOMAIN badge_t_code AS varchar(8)");
            f.db.exec("CREATE TABLE \"MixedTypes\" (a integer, b badge_t_code, c bigint, "
                      "d numeric(10,2), e double precision, f boolean, g date, h time, "
                      "i timestamp, j timestamptz, k bytea, l text NOT NULL, m smallint, n real, "
                      "o time with time zone, p oid, q regproc, r xid, s cid, "
                      "PRIMARY KEY (b, a))");
            f.db.exec("ALTER TABLE \"MixedTypes\" DROP COLUMN n");
        }
        const auto dropMixed = qScopeGuard([&] {
            if (!sqlite(f.db)) {
                f.db.exec("DROP TABLE IF EXISTS \"MixedTypes\"");
                f.db.exec("DROP DOMAIN IF EXISTS badge_t_code");
            }
        });
        f.open();
        QCOMPARE(f.dm->BadgeDB.schema("mixedtypes").name, QString("MixedTypes"));
        const QSqlDatabase driver = QSqlDatabase::database(f.db.connectionName());
        // The program's two tables were read as it opened, the other one as it was asked for.
        for (const QString& table :
             {BadgeSchema::Semployd, BadgeSchema::Swrkcrdd, QString("mixedtypes")}) {
            const platform::Database::TableSchema schema = f.dm->BadgeDB.schema(table);
            const QString asked =
                sqlite(f.db)
                    ? schema.name
                    : driver.driver()->escapeIdentifier(schema.name, QSqlDriver::TableName);
            const QSqlRecord expected = driver.record(asked);
            QVERIFY2(expected.count() >= 4, qPrintable(table));
            QCOMPARE(schema.record->count(), expected.count());
            for (int i = 0; i < expected.count(); ++i) {
                const QSqlField want = expected.field(i);
                const QSqlField got = schema.record->field(i);
                QCOMPARE(got.name(), want.name());
                QVERIFY2(got.metaType() == want.metaType(),
                         qPrintable(want.name() + ": " + got.metaType().name() + " for " +
                                    want.metaType().name()));
                QCOMPARE(got.requiredStatus(), want.requiredStatus());
            }
            const QSqlIndex key = driver.primaryIndex(asked);
            QCOMPARE(schema.primaryIndex->count(), key.count());
            for (int i = 0; i < key.count(); ++i)
                QCOMPARE(schema.primaryIndex->fieldName(i), key.fieldName(i));
        }
    }

    // A name may hold what SQL quotes: the table is described, read, sought and written by it
    // all the same, a column's dot never taken for a table's or a schema's, and a column named
    // in quotes never taken for the one inside them. (On PostgreSQL a dotted table name is one
    // of another schema.)
    void tableAndColumnsWithQuotesAndDotsInTheirNames()
    {
        DataModuleFixture f;
        const QString table = sqlite(f.db) ? "Odd.na\"me" : "odd\"name";
        const QString quotedTable = "\"" + QString(table).replace("\"", "\"\"") + "\"";
        // The server's database outlives the test.
        const auto dropOnServer = qScopeGuard([&] {
            if (!sqlite(f.db))
                f.db.exec("DROP TABLE IF EXISTS " + quotedTable);
        });
        if (!sqlite(f.db))
            f.db.exec("DROP TABLE IF EXISTS " + quotedTable);
        f.db.exec("CREATE TABLE " + quotedTable + " (Id INTEGER PRIMARY KEY, " +
                  "\"No.te\" TEXT NOT NULL, \"Back`tick [x]\" TEXT, \"\"\"Id\"\"\" TEXT)");
        f.db.exec("INSERT INTO " + quotedTable + " VALUES (7, 'seven', 'b', 'quoted')");
        if (!sqlite(f.db))
            f.db.exec("GRANT SELECT, UPDATE ON " + quotedTable + " TO \"" + testPgParam("user") +
                      "\"");
        f.open();
        const platform::Database::TableSchema schema = f.dm->BadgeDB.schema(table.toUpper());
        QCOMPARE(schema.name, table);
        QCOMPARE(schema.record->count(), 4);
        QCOMPARE(schema.record->field(1).name(), QString("No.te"));
        QCOMPARE(schema.record->field(1).requiredStatus(), QSqlField::Required);
        QCOMPARE(schema.primaryIndex->count(), 1);

        Table odd;
        useBadgeSession(odd, *f.dm, table + ".db");
        odd.setIndexFieldNames("No.te");
        odd.Open();
        QCOMPARE(odd.FieldByName("no.te").AsString(), QString("seven"));
        QCOMPARE(odd.FieldByName("\"Id\"").AsString(), QString("quoted"));
        QVERIFY(odd.FindKey({"seven"}));
        odd.Edit();
        odd.FieldByName("Back`tick [x]").setAsString("changed");
        odd.Post();
        QCOMPARE(f.db.scalar("SELECT \"Back`tick [x]\" FROM " + quotedTable + " WHERE Id = 7"),
                 QString("changed"));
    }

    // A table without a key is written row by row by SQLite's own row number, also where a
    // column's name hides one of the names of that number.
    void keylessTableWithAColumnNamedRowid()
    {
        DataModuleFixture f;
        if (!sqlite(f.db))
            QSKIP("PostgreSQL tables need a key here");
        f.db.exec("CREATE TABLE Hiding (RowId TEXT, Note TEXT)");
        f.db.exec("INSERT INTO Hiding VALUES ('same', 'one'), ('same', 'two'), (NULL, 'three')");
        f.db.exec("CREATE TABLE HidingAll (rowid TEXT, _rowid_ TEXT, oid TEXT, Note TEXT)");
        f.open();
        Table hiding;
        useBadgeSession(hiding, *f.dm, "Hiding.db");
        hiding.setIndexFieldNames("Note");
        hiding.Open();
        QCOMPARE(hiding.FieldByName("Note").AsString(), QString("one"));
        hiding.Edit();
        hiding.FieldByName("Note").setAsString("changed");
        hiding.Post();
        hiding.Next();
        hiding.Delete();
        QCOMPARE(f.db.column("SELECT Note FROM Hiding ORDER BY _rowid_"),
                 QStringList({"changed", "two"})); // "three" came next by Note

        Table hidingAll;
        useBadgeSession(hidingAll, *f.dm, "HidingAll.db");
        try {
            hidingAll.Open();
            QFAIL("a table whose rows cannot be told apart was opened");
        } catch (const platform::EngineError& error) {
            QVERIFY2(error.message().contains("hide the number of its rows"),
                     qPrintable(error.message()));
        }
    }

    // SQLite lets the declared key of a table with row numbers hold NULL, in any column not
    // declared NOT NULL, and two such rows then have the same key: the key still orders the
    // rows, each is visited, and a write reaches that row alone.
    void keyHoldingNullOnSqlite_data()
    {
        QTest::addColumn<QString>("create");
        QTest::addColumn<QString>("rows");
        QTest::addColumn<QString>("byKey");
        QTest::newRow("one column")
            << "CREATE TABLE Loose (K TEXT PRIMARY KEY, Note TEXT)"
            << "(K, Note) VALUES (NULL, 'a'), ('k', 'b'), (NULL, 'c'), ('8', 'd'), (NULL, 'e')"
            << "acedb";
        QTest::newRow("two columns")
            << "CREATE TABLE Loose (A, B, Note TEXT, PRIMARY KEY (B, A))"
            << "(A, B, Note) VALUES (1, NULL, 'a'), (1, 2, 'b'), (1, NULL, 'c'), "
               "(NULL, NULL, 'd'), (NULL, NULL, 'e')"
            << "deacb";
        const QString intRows =
            "(K, Note) VALUES (NULL, 'a'), (2, 'b'), (NULL, 'c'), (4, 'd'), (NULL, 'e')";
        QTest::newRow("an INT key, which is not the row number")
            << "CREATE TABLE Loose (K INT PRIMARY KEY, Note TEXT)" << intRows << "acebd";
        QTest::newRow("an INTEGER key made descending, which is not the row number either")
            << "CREATE TABLE Loose (K integer /* the key */ Primary Key\n DESC, Note TEXT)"
            << intRows << "acebd";
    }

    // Only a column's own PRIMARY KEY DESC, or WITHOUT ROWID, keeps an INTEGER key from being
    // the row's number; the words are read as SQLite reads them.
    void phraseInCreateText_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("phrase");
        QTest::addColumn<bool>("says");
        const QString desc = "primary key desc";
        QTest::newRow("column constraint")
            << "CREATE TABLE T (K INTEGER PRIMARY KEY DESC)" << desc << true;
        QTest::newRow("any case, comments and line ends between")
            << "CREATE TABLE T (K integer primary -- why\n key /* * */ desc, V)" << desc << true;
        QTest::newRow("named constraint")
            << "CREATE TABLE T (K INTEGER CONSTRAINT pk PRIMARY KEY DESC)" << desc << true;
        QTest::newRow("ascending") << "CREATE TABLE T (K INTEGER PRIMARY KEY ASC)" << desc << false;
        QTest::newRow("table constraint")
            << "CREATE TABLE T (K INTEGER, PRIMARY KEY (K DESC))" << desc << false;
        QTest::newRow("the words in a quoted name")
            << "CREATE TABLE T (\"PRIMARY KEY DESC\" TEXT, K INTEGER PRIMARY KEY)" << desc << false;
        QTest::newRow("the words in brackets and backticks")
            << "CREATE TABLE T ([primary key desc] TEXT, `primary key desc`, K INTEGER PRIMARY KEY)"
            << desc << false;
        QTest::newRow("the words in a string")
            << "CREATE TABLE T (K INTEGER PRIMARY KEY, V DEFAULT 'primary key desc')" << desc
            << false;
        QTest::newRow("the words in a comment")
            << "CREATE TABLE T (K INTEGER PRIMARY KEY /* not primary key desc */)" << desc << false;
        QTest::newRow("the words after a comment never closed")
            << "CREATE TABLE T (K INTEGER PRIMARY KEY /* primary key desc" << desc << false;
        QTest::newRow("a quoted name that holds a quote")
            << "CREATE TABLE T (\"a\"\"b\" INTEGER PRIMARY KEY, [c] TEXT, `d` TEXT)" << desc
            << false;
        QTest::newRow("words that only begin so")
            << "CREATE TABLE T (K INTEGER PRIMARY KEY DESCR_X)" << desc << false;
        // SQLite takes every character beyond ASCII for part of a name, and folds ASCII alone.
        QTest::newRow("a no-break space, which joins one name")
            << QString("CREATE TABLE T (K INTEGER PRIMARY KEY, primary\u00a0key\u00a0desc TEXT)")
            << desc << false;
        QTest::newRow("a Kelvin sign, which is no k")
            << QString("CREATE TABLE T (V x primary \u212aey desc)") << desc << false;
        // WITHOUT ROWID is a table option: only what follows the columns counts.
        const QString rowid = "without rowid";
        QTest::newRow("without rowid")
            << "CREATE TABLE T (K INTEGER PRIMARY KEY, V) WITHOUT ROWID" << rowid << true;
        QTest::newRow("without rowid in odd case after a comment, beside STRICT")
            << "CREATE TABLE T (K INTEGER PRIMARY KEY, V) /* ) */ Without\n RowID, STRICT" << rowid
            << true;
        QTest::newRow("a column named so")
            << "CREATE TABLE T (K INTEGER PRIMARY KEY, \"without rowid\")" << rowid << false;
        QTest::newRow("a column typed so")
            << "CREATE TABLE T (K INTEGER PRIMARY KEY, V without rowid)" << rowid << false;
        QTest::newRow("a column named without, typed rowid")
            << "CREATE TABLE T (K INTEGER PRIMARY KEY, without rowid)" << rowid << false;
        QTest::newRow("the words in a CHECK")
            << "CREATE TABLE T (K INTEGER PRIMARY KEY, N CHECK (CAST(N AS without rowid) OR 1))"
            << rowid << false;
        QTest::newRow("a bracket inside a quoted name")
            << "CREATE TABLE T (K INTEGER PRIMARY KEY, \"x)\" TEXT, without rowid) STRICT" << rowid
            << false;
    }
    void phraseInCreateText()
    {
        QFETCH(QString, sql);
        QFETCH(QString, phrase);
        QFETCH(bool, says);
        if (phrase == u"without rowid")
            sql = platform::sqliteTableOptions(sql).toString();
        QList<QByteArray> words;
        for (const QString& word : phrase.split(' '))
            words << word.toLatin1();
        QList<QLatin1StringView> views;
        for (const QByteArray& word : std::as_const(words))
            views << QLatin1StringView(word.constData(), word.size());
        QCOMPARE(platform::sqliteTextSays(sql, views), says);
    }

    // An INTEGER key that is not the row's number keeps what is stored in it, as for any key.
    void integerKeyThatIsNotTheRowNumber_data()
    {
        QTest::addColumn<QString>("create");
        QTest::newRow("descending, NOT NULL")
            << "CREATE TABLE Stored (K INTEGER PRIMARY KEY DESC NOT NULL, N)";
        QTest::newRow("INT, NOT NULL") << "CREATE TABLE Stored (K INT NOT NULL PRIMARY KEY, N)";
        QTest::newRow("without rowid")
            << "CREATE TABLE Stored (K INTEGER PRIMARY KEY, N) WITHOUT ROWID";
    }
    void integerKeyThatIsNotTheRowNumber()
    {
        QFETCH(QString, create);
        DataModuleFixture f;
        if (!sqlite(f.db))
            QSKIP("The row's number is SQLite's");
        f.db.exec(create);
        f.db.exec("INSERT INTO Stored (K, N) VALUES (1.5, 'a'), (CAST(X'FF41' AS TEXT), 'b'), "
                  "('x\u00e9', 'c'), ('y', 'd')");
        f.open();
        Table stored;
        useBadgeSession(stored, *f.dm, "Stored.db");
        stored.Open();
        QStringList seen;
        for (stored.First(); !stored.Eof() && seen.size() <= 4; stored.Next())
            seen << stored.FieldByName("N").AsString();
        QCOMPARE(seen, QStringList({"a", "c", "d", "b"})); // numbers, then text by its bytes
        QVERIFY(stored.sampleKeys().isEmpty());            // no span of whole numbers to sample
        stored.Last();
        stored.Edit();
        stored.FieldByName("N").setAsString("b2");
        stored.Post();
        QCOMPARE(f.db.column("SELECT N FROM Stored ORDER BY N"),
                 QStringList({"a", "b2", "c", "d"}));
    }

    // An INTEGER key that is the row's number stays the rows' identity, alone.
    void rowNumberKeyStaysTheIdentity_data()
    {
        QTest::addColumn<QString>("create");
        QTest::newRow("column constraint") << "CREATE TABLE Numbered (K INTEGER PRIMARY KEY, N)";
        QTest::newRow("descending table constraint")
            << "CREATE TABLE Numbered (K INTEGER, N, PRIMARY KEY (K DESC))";
        QTest::newRow("a name that reads like the words")
            << "CREATE TABLE Numbered (\"primary key desc\" TEXT, K integer PRIMARY KEY, N)";
        QTest::newRow("a type that reads like the option")
            << "CREATE TABLE Numbered (K INTEGER PRIMARY KEY, N, V without rowid)";
        QTest::newRow("NOT NULL, AUTOINCREMENT")
            << "CREATE TABLE Numbered (K INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, N)";
        QTest::newRow("STRICT") << "CREATE TABLE Numbered (K INTEGER PRIMARY KEY, N TEXT) STRICT";
    }
    void rowNumberKeyStaysTheIdentity()
    {
        QFETCH(QString, create);
        DataModuleFixture f;
        if (!sqlite(f.db))
            QSKIP("The row's number is SQLite's");
        f.db.exec(create);
        f.db.exec("INSERT INTO Numbered (K, N) VALUES (NULL, 'a'), (7, 'b'), (NULL, 'c')");
        f.open();
        Table numbered;
        useBadgeSession(numbered, *f.dm, "Numbered.db");
        numbered.Open();
        QStringList ids;
        for (numbered.First(); !numbered.Eof() && ids.size() <= 3; numbered.Next()) {
            const QVariantList identity = numbered.identityOf(*numbered.currentRow());
            QCOMPARE(identity.size(), 1);
            ids << identity.constFirst().toString();
        }
        QCOMPARE(ids, QStringList({"1", "7", "8"}));
        QVERIFY(!numbered.sampleKeys().isEmpty()); // whole numbers: the grid's sample works
    }
    void keyHoldingNullOnSqlite()
    {
        QFETCH(QString, create);
        QFETCH(QString, rows);
        QFETCH(QString, byKey);
        DataModuleFixture f;
        if (!sqlite(f.db))
            QSKIP("PostgreSQL keeps no NULL in a primary key");
        f.db.exec(create);
        f.db.exec("INSERT INTO Loose " + rows);
        f.open();
        Table loose;
        useBadgeSession(loose, *f.dm, "Loose.db");
        loose.Open(); // in the order of the key alone
        const auto notes = [&loose](bool forward) {
            QString seen;
            for (forward ? loose.First() : loose.Last();
                 !(forward ? loose.Eof() : loose.Bof()) && seen.size() <= 5;
                 forward ? loose.Next() : loose.Prior())
                seen.insert(forward ? seen.size() : 0, loose.FieldByName("Note").AsString());
            return seen;
        };
        QCOMPARE(notes(true), byKey);
        QCOMPARE(notes(false), byKey);
        loose.setIndexFieldNames("Note");
        QCOMPARE(notes(true), QString("abcde"));
        QCOMPARE(notes(false), QString("abcde"));

        loose.First(); // "a", whose key holds NULL
        loose.Edit();
        loose.FieldByName("Note").setAsString("a2");
        loose.Post();
        QCOMPARE(loose.FieldByName("Note").AsString(), QString("a2"));
        loose.Next();
        loose.Next(); // "c", which has the same key as "a"
        QCOMPARE(loose.FieldByName("Note").AsString(), QString("c"));
        const platform::Bookmark atC = loose.GetBookmark();
        loose.Delete();
        QCOMPARE(f.db.column("SELECT Note FROM Loose ORDER BY Note"),
                 QStringList({"a2", "b", "d", "e"}));
        QCOMPARE(loose.FieldByName("Note").AsString(), QString("d"));
        // A row given the deleted row's number is another row, not the one saved.
        const bool twoColumns = create.contains("(A, B");
        f.db.exec(QString("INSERT INTO Loose (rowid, %1, Note) VALUES (3, %2, 'c2')")
                      .arg(twoColumns ? "A, B" : "K", twoColumns ? "7, 7" : "'7'"));
        QVERIFY_THROWS_EXCEPTION(platform::EngineError, loose.GotoBookmark(atC));
    }

    // PostgreSQL keeps days it reads as no calendar day ('infinity'): an error as well.
    void endlessDayOnPostgres()
    {
        DataModuleFixture f;
        if (sqlite(f.db))
            QSKIP("SQLite has no day type of its own");
        insertCard(f.db, QString::number(kStaff), "'HELD0001'", "'" + isoDay(-10) + "'",
                   "'infinity'");
        f.open();
        QVERIFY_THROWS_EXCEPTION(platform::EngineError, f.dm->CheckCardInUse("HELD0001"));
        QVERIFY(f.dm->LocateStaff("1008"));
        QVERIFY_THROWS_EXCEPTION(platform::EngineError, f.dm->GetCurrentCard());
    }

    // OK in the window: the program-wide handler shows the engine's message and nothing is
    // written.
    void unreadableDayIsShownByTheProgramWideHandler()
    {
        DataModuleFixture f;
        looseWorkCards(f.db);
        insertCard(f.db, QString::number(kStaff), "'HELD0001'", "'" + isoDay(-10) + "'",
                   "'31/12/2099'");
        f.open();
        f.showErrorsInBoxes();
        platform::Application app;
        QVERIFY(f.dm->LocateStaff("1016"));
        platform::MessageBoxes::setNextAnswer(platform::mrOk); // the error box
        platform::Application::guard([&] { f.dm->ReplaceCard("HELD0001"); });
        const auto& shown = platform::MessageBoxes::shown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().type, platform::MsgDlgType::Error);
        QVERIFY2(shown.first().text.contains("DtCrdTrm", Qt::CaseInsensitive) &&
                     shown.first().text.contains("31/12/2099"),
                 qPrintable(shown.first().text));
        QCOMPARE(cardRows(f.db, kOtherStaff), QStringList());
    }

    // The card grid never shows a stored day as empty unless it is: empty means "not
    // returned", so a day the engine cannot read shows as stored, marked and in red, and a day
    // it reads shows in the grid's form.
    void gridShowsUnreadableDaysAsStored_data()
    {
        QTest::addColumn<QString>("issued"); // as SQL
        QTest::addColumn<QString>("returned");
        QTest::addColumn<QString>("issuedShown"); // "day:" and the ISO day for a readable one
        QTest::addColumn<QString>("returnedShown");
        QTest::addColumn<bool>("loose"); // days kept as text
        QTest::newRow("readable, not returned") << "'2020-01-02'"
                                                << "NULL"
                                                << "day:2020-01-02"
                                                << "" << false;
        QTest::newRow("readable with a time") << "'2020-01-02 10:00:00'"
                                              << "'2020-03-04T08:00'"
                                              << "day:2020-01-02"
                                              << "day:2020-03-04" << true;
        QTest::newRow("number") << "20000101"
                                << "NULL"
                                << "? 20000101"
                                << "" << true;
        QTest::newRow("day first") << "'2020-01-02'"
                                   << "'01/01/2000'"
                                   << "day:2020-01-02"
                                   << "? 01/01/2000" << true;
        QTest::newRow("no such day") << "'2000-02-30'"
                                     << "'2000-02-31'"
                                     << "? 2000-02-30"
                                     << "? 2000-02-31" << true;
        QTest::newRow("a day and more") << "'2020-01-02'"
                                        << "'2020-01-05junk'"
                                        << "day:2020-01-02"
                                        << "? 2020-01-05junk" << true;
        QTest::newRow("blank") << "'2020-01-02'"
                               << "' '"
                               << "day:2020-01-02"
                               << "?  " << true;
        QTest::newRow("empty text is empty") << "'2020-01-02'"
                                             << "''"
                                             << "day:2020-01-02"
                                             << "" << true;
    }
    void gridShowsUnreadableDaysAsStored()
    {
        QFETCH(QString, issued);
        QFETCH(QString, returned);
        QFETCH(QString, issuedShown);
        QFETCH(QString, returnedShown);
        QFETCH(bool, loose);
        DataModuleFixture f;
        if (loose)
            looseWorkCards(f.db);
        insertCard(f.db, QString::number(kStaff), "'GRID0001'", issued, returned);
        f.open();
        QVERIFY(f.dm->LocateStaff("1008"));
        platform::CursorModel model;
        model.setColumns({{BadgeSchema::DtCrdCrt, 66, "Issued", true},
                          {BadgeSchema::DtCrdTrm, 66, "Returned", true}});
        model.setDataSource(&f.dm->dsSWrkCrd);
        QCOMPARE(model.rowCount(), 1);
        const QStringList expected{issuedShown, returnedShown};
        for (int column = 0; column < 2; ++column) {
            const QModelIndex cell = model.index(0, column);
            const QString text = cell.data().toString();
            const bool marked = expected.at(column).startsWith(u'?');
            if (expected.at(column).startsWith("day:")) {
                const QDate day = QDate::fromString(expected.at(column).mid(4), Qt::ISODate);
                QCOMPARE(text, QLocale().toString(day, model.dateFormat()));
            } else {
                QCOMPARE(text, expected.at(column));
            }
            QCOMPARE(cell.data(Qt::ForegroundRole).value<QColor>() == QColor(Qt::red), marked);
            QCOMPARE(cell.data(Qt::ToolTipRole).toString().isEmpty(), !marked);
        }
    }

    // PostgreSQL's endless day reads as no day at all: the mark still shows.
    void gridMarksAnEndlessDay()
    {
        DataModuleFixture f;
        if (sqlite(f.db))
            QSKIP("SQLite has no day type of its own");
        insertCard(f.db, QString::number(kStaff), "'HELD0001'", "'" + isoDay(-10) + "'",
                   "'infinity'");
        f.open();
        QVERIFY(f.dm->LocateStaff("1008"));
        platform::CursorModel model;
        model.setColumns({{BadgeSchema::DtCrdTrm, 66, "Returned", true}});
        model.setDataSource(&f.dm->dsSWrkCrd);
        QCOMPARE(model.index(0, 0).data().toString(), QString("? (not a day)"));
    }

    // A staff identity beyond 32 bits gets its card under that identity, not a cut one.
    void staffIdentityBeyond32Bits()
    {
        DataModuleFixture f;
        if (!sqlite(f.db)) {
            f.db.exec("ALTER TABLE Semployd ALTER EmplyID TYPE bigint");
            f.db.exec("ALTER TABLE Swrkcrdd ALTER EmplyID TYPE bigint");
        }
        const qint64 big = (qint64(1) << 32) + kStaff; // cut to 32 bits: staff 8
        f.db.exec(QString("INSERT INTO Semployd (EmplyID, EmplyCD, MainName) VALUES "
                          "(%1, '4294', 'Big Number')")
                      .arg(big));
        insertCard(f.db, QString::number(big), "'BIGCARD1'", "'" + isoDay(-10) + "'", "NULL");
        f.open();
        TdmBadge& dm = *f.dm;
        QVERIFY(dm.LocateStaff("4294"));
        QCOMPARE(dm.GetCurrentCard(), QString("BIGCARD1"));
        QCOMPARE(dm.ReplaceCard("NEWCARD1"), 0);
        QCOMPARE(dm.AssignCard("NEWCARD2"), 0);
        QCOMPARE(count(f.db, QString("EmplyID = %1").arg(big)), 3);
        QCOMPARE(cardRows(f.db, kStaff), QStringList());
        QCOMPARE(dm.tbSWrkCrd.FieldByName(BadgeSchema::EmplyID).AsInteger(), big);
    }

    // A staff row without EmplyID has no cards and gets none: not staff 0's, not a row of
    // nobody's.
    void staffWithoutIdentity()
    {
        DataModuleFixture f;
        looseStaffIds(f.db);
        looseWorkCards(f.db);
        f.db.exec("INSERT INTO Semployd (EmplyID, EmplyCD, MainName) VALUES (NULL, '0000', "
                  "'No Number')");
        insertCard(f.db, "0", "'ZERO0001'", "'" + isoDay(-10) + "'", "NULL");
        insertCard(f.db, "NULL", "'NOBODY01'", "'" + isoDay(-10) + "'", "NULL");
        f.open();
        TdmBadge& dm = *f.dm;
        QVERIFY(dm.LocateStaff("0000"));
        QVERIFY(dm.tbSWrkCrd.IsEmpty());
        QCOMPARE(dm.GetCurrentCard(), QString());
        QVERIFY_THROWS_EXCEPTION(platform::EngineError, dm.ReplaceCard("NEWCARD1"));
        QVERIFY(dm.LocateStaff("0000"));
        QVERIFY_THROWS_EXCEPTION(platform::EngineError, dm.AssignCard("NEWCARD2"));
        QVERIFY(!dm.AddCard("NEWCARD3", "P"));
        QCOMPARE(count(f.db, "WrkCrdCD LIKE 'NEWCARD%'"), 0);
        QCOMPARE(count(f.db, "EmplyID = 0"), 1);
        // A card row of nobody still holds its card.
        QCOMPARE(dm.CheckCardInUse("NOBODY01"), 1);
    }

    // Texts whose stored bytes are not UTF-8, in the staff code, the name and the card number:
    // every walk visits each row once and ends, and the rules find the row as it is stored.
    void bytesThatAreNotUtf8_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("Latin-1 letter") << QByteArray("\xE9");
        QTest::newRow("lone continuation byte") << QByteArray("\x80\x81");
        QTest::newRow("cut sequence") << QByteArray("\xE6\x97");
        QTest::newRow("overlong slash") << QByteArray("\xC0\xAF");
        QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80");
        QTest::newRow("noncharacter FFFE") << QByteArray("\xEF\xBF\xBE");
        QTest::newRow("replacement character") << QByteArray("\xEF\xBF\xBD"); // valid UTF-8
    }
    void bytesThatAreNotUtf8()
    {
        QFETCH(QByteArray, bytes);
        DataModuleFixture f;
        if (!sqlite(f.db))
            QSKIP("A UTF-8 PostgreSQL database refuses bytes that are not UTF-8");
        const QString text = QString("CAST(X'%1' AS TEXT)").arg(QString(bytes.toHex()));
        f.db.exec("INSERT INTO Semployd (EmplyID, EmplyCD, MainName) VALUES "
                  "(901, CAST(X'31303038' AS TEXT) || " +
                  text + ", 'Wong ' || " + text + ")");
        insertCard(f.db, QString::number(kStaff), "'7777' || " + text, "'" + isoDay(-5) + "'",
                   "NULL");
        f.open();
        TdmBadge& dm = *f.dm;
        const int staffRows = f.db.scalar("SELECT COUNT(*) FROM Semployd").toInt();
        const int cardRowCount = f.db.scalar("SELECT COUNT(*) FROM Swrkcrdd").toInt();

        for (const QString& order : {BadgeSchema::StaffByCode, BadgeSchema::StaffByName}) {
            dm.tbSEmploy.setIndexFieldNames(order);
            for (const bool forward : {true, false}) {
                const QStringList ids = walk(dm.tbSEmploy, forward, staffRows);
                QCOMPARE(ids.size(), staffRows);
                QCOMPARE(QSet<QString>(ids.begin(), ids.end()).size(), staffRows);
            }
        }
        dm.tbSEmploy.setIndexFieldNames(BadgeSchema::StaffByCode);
        dm.tbSearchCard.setFiltered(false);
        for (const bool forward : {true, false})
            QCOMPARE(walk(dm.tbSearchCard, forward, cardRowCount).size(), cardRowCount);

        const bool valid = QString::fromUtf8(bytes).toUtf8() == bytes; // typed, it can match
        QCOMPARE(dm.CheckCardInUse("7777"), 0);
        QCOMPARE(dm.CheckCardInUse("7777" + QString::fromUtf8(bytes)), valid ? 1 : 0);

        // The swap ends the stored row, found by its bytes, and a deletion removes it.
        QVERIFY(dm.LocateStaff("1008"));
        QCOMPARE(dm.GetCurrentCard(), "7777" + QString::fromUtf8(bytes));
        QCOMPARE(dm.ReplaceCard("NEWCARD1"), 0);
        const QString storedRow = "WrkCrdCD = '7777' || " + text;
        QCOMPARE(count(f.db, storedRow + " AND DtCrdTrm = '" + isoDay(-1) + "'"), 1);
        dm.tbSWrkCrd.First();
        QCOMPARE(dm.tbSWrkCrd.FieldByName(BadgeSchema::WrkCrdCD).AsString(),
                 "7777" + QString::fromUtf8(bytes));
        QCOMPARE(dm.DeleteCard(), 1);
        QCOMPARE(count(f.db, storedRow), 0);
    }

    // The desk shows a card row; another program deletes it and a newer row, another staff
    // member's, takes its identity (SQLite gives the highest rowid again). Nothing the desk
    // does reaches that row.
    void identityTakenByANewerRow_data()
    {
        QTest::addColumn<bool>("replace"); // ReplaceCard, else DeleteCard
        QTest::newRow("replace") << true;
        QTest::newRow("delete") << false;
    }
    void identityTakenByANewerRow()
    {
        QFETCH(bool, replace);
        DataModuleFixture f;
        insertCard(f.db, QString::number(kStaff), "'OLDER001'", "'" + isoDay(-20) + "'",
                   "'" + isoDay(-15) + "'");
        insertCard(f.db, QString::number(kStaff), "'SHOWN001'", "'" + isoDay(-10) + "'", "NULL");
        const QString idColumn = sqlite(f.db) ? "rowid" : "WrkCrdID";
        const QString id =
            f.db.scalar("SELECT " + idColumn + " FROM Swrkcrdd WHERE WrkCrdCD = 'SHOWN001'");
        f.open();
        TdmBadge& dm = *f.dm;
        QVERIFY(dm.LocateStaff("1008"));
        QCOMPARE(dm.GetCurrentCard(), QString("SHOWN001"));

        f.db.exec("DELETE FROM Swrkcrdd WHERE WrkCrdCD = 'SHOWN001'");
        if (sqlite(f.db))
            insertCard(f.db, QString::number(kOtherStaff), "'OTHER001'", "'" + isoDay(-10) + "'",
                       "NULL");
        else
            f.db.exec(QString("INSERT INTO Swrkcrdd (WrkCrdID, EmplyID, WrkCrdCD, TranType, "
                              "DtCrdCrt) VALUES (%1, %2, 'OTHER001', 'P', '%3')")
                          .arg(id)
                          .arg(kOtherStaff)
                          .arg(isoDay(-10)));
        QCOMPARE(f.db.scalar("SELECT " + idColumn + " FROM Swrkcrdd WHERE WrkCrdCD = 'OTHER001'"),
                 id);

        if (replace)
            QCOMPARE(dm.ReplaceCard("NEWCARD1"), BadgeCode::SwapFailed);
        else
            QCOMPARE(dm.DeleteCard(), 1);
        QCOMPARE(cardRows(f.db, kStaff), QStringList{"OLDER001|P|-20|-15"});
        QCOMPARE(cardRows(f.db, kOtherStaff), QStringList{"OTHER001|P|-10|"});
        QVERIFY(!dm.BadgeDB.InTransaction());
    }

    // Keys the driver reads as something near them: date-times with microseconds (Qt keeps
    // milliseconds: both rows of a pair read as .123), times with a zone, days beyond its
    // calendar. The cursor binds what is stored and walks each row once. A number beyond a
    // double still cannot be bound as stored: the walk ends with an error, not in a loop.
    void keyThatDoesNotReadBack_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<bool>("walks");
        QTest::newRow("timestamp") << "timestamp(6)"
                                   << QStringList{"2024-01-01 10:00:00.123456",
                                                  "2024-01-01 10:00:00.1234", "2024-01-01 10:00"}
                                   << true;
        QTest::newRow("timestamptz")
            << "timestamptz"
            << QStringList{"2024-01-01 10:00:00.123456+05:30", "2024-01-01 10:00:00.1234+05:30",
                           "infinity", "-infinity", "0044-03-15 10:00 BC"}
            << true;
        QTest::newRow("time") << "time"
                              << QStringList{"10:00:00.123456", "10:00:00.1234", "23:59:59.999999"}
                              << true;
        QTest::newRow("timetz") << "timetz"
                                << QStringList{"10:00:00+05:30", "10:00:00+01", "10:00:00.5-03"}
                                << true;
        QTest::newRow("numeric") << "numeric(30, 20)"
                                 << QStringList{"1.00000000000000000001", "1.00000000000000000002"}
                                 << false;
    }
    void keyThatDoesNotReadBack()
    {
        QFETCH(QString, type);
        QFETCH(QStringList, values);
        QFETCH(bool, walks);
        DataModuleFixture f;
        if (sqlite(f.db))
            QSKIP("Every SQLite value reads back as it is stored");
        f.db.exec("DROP TABLE IF EXISTS Stamped");
        f.db.exec("CREATE TABLE Stamped (Id serial PRIMARY KEY, At " + type + " NOT NULL)");
        for (const QString& value : std::as_const(values))
            f.db.exec("INSERT INTO Stamped (At) VALUES ('" + value + "')");
        // The program connects as the desks' role, which reads only what it is granted.
        QString desk = testPgParam("user");
        f.db.exec("GRANT SELECT ON Stamped TO \"" + desk.replace("\"", "\"\"") + "\"");
        f.open();
        Table stamped;
        stamped.setSessionName(f.dm->BadgeSes.name());
        stamped.setDatabaseName("Badge");
        stamped.setTableName("Stamped");
        stamped.setIndexFieldNames("At");
        stamped.Open();
        const int rows = int(values.size());
        if (walks) {
            const QStringList forward = walk(stamped, true, rows);
            QCOMPARE(forward.size(), rows);
            QCOMPARE(QSet<QString>(forward.begin(), forward.end()).size(), rows);
            QCOMPARE(walk(stamped, false, rows), forward);
            // Each row is found again by the key it was read with.
            const int atColumn = stamped.columnIndex("At");
            stamped.First();
            for (int i = 0; i < rows; ++i) {
                const Table::Row row = *stamped.currentRow();
                QVERIFY(stamped.FindKey({row.at(atColumn)}));
                QCOMPARE(stamped.identityOf(*stamped.currentRow()), stamped.identityOf(row));
                stamped.Next();
            }
        } else {
            try {
                for (int steps = 0; !stamped.Eof() && steps < 10; ++steps)
                    stamped.Next();
                QFAIL("the walk did not stop at the row it could not pass");
            } catch (const platform::EngineError& error) {
                QVERIFY2(error.message().contains("Stamped"), qPrintable(error.message()));
            }
        }
        stamped.Close();
        f.db.exec("DROP TABLE Stamped");
    }

    // Card rows another program wrote with a time of day to the microsecond (now()), in a
    // work-card table whose days are date-times, shown in the desk session's zone: the staff
    // member's rows are walked once each way, also beside the whole days the desk writes.
    void cardDaysWithMicroseconds_data() { dateTimeCardTables(); }
    void cardDaysWithMicroseconds()
    {
        QFETCH(QString, type);
        QFETCH(QString, zone);
        DataModuleFixture f;
        if (sqlite(f.db))
            QSKIP("SQLite keeps a date-time as the text it is given");
        openMicrosecondCards(f, type, zone);
        TdmBadge& dm = *f.dm;
        const QStringList forward = walk(dm.tbSWrkCrd, true, 3);
        QCOMPARE(forward.size(), 3);
        QCOMPARE(QSet<QString>(forward.begin(), forward.end()).size(), 3);
        QCOMPARE(walk(dm.tbSWrkCrd, false, 3), forward);
        dm.tbSWrkCrd.First();
        QCOMPARE(dm.tbSWrkCrd.FieldByName(BadgeSchema::WrkCrdCD).AsString(), QString("OLDER002"));
        QCOMPARE(dm.tbSWrkCrd.FieldByName(BadgeSchema::DtCrdCrt).AsDateTime(),
                 QDate::currentDate().addDays(-30));
        QCOMPARE(dm.tbSWrkCrd.FieldByName(BadgeSchema::DtCrdTrm).AsDateTime(),
                 QDate::currentDate().addDays(-25));
        QVERIFY2(dm.tbSWrkCrd.FieldByName(BadgeSchema::DtCrdTrm).AsString().startsWith(isoDay(-25)),
                 qPrintable(dm.tbSWrkCrd.FieldByName(BadgeSchema::DtCrdTrm).AsString()));

        dm.tbSWrkCrd.Append();
        dm.tbSWrkCrd.FieldByName(BadgeSchema::EmplyID).setAsInteger(kStaff);
        dm.tbSWrkCrd.FieldByName(BadgeSchema::WrkCrdCD).setAsString("WHOLEDAY");
        dm.tbSWrkCrd.FieldByName(BadgeSchema::DtCrdCrt)
            .setAsDateTime(QDate::currentDate().addDays(-10));
        dm.tbSWrkCrd.Post();
        const QStringList withWholeDay = walk(dm.tbSWrkCrd, true, 4);
        QCOMPARE(withWholeDay.size(), 4);
        QCOMPARE(QSet<QString>(withWholeDay.begin(), withWholeDay.end()).size(), 4);
        QCOMPARE(walk(dm.tbSWrkCrd, false, 4), withWholeDay);
    }

    // The swap of such a current card ends it and adds the new one.
    void swapOfCardWithMicroseconds_data() { dateTimeCardTables(); }
    void swapOfCardWithMicroseconds()
    {
        QFETCH(QString, type);
        QFETCH(QString, zone);
        DataModuleFixture f;
        if (sqlite(f.db))
            QSKIP("SQLite keeps a date-time as the text it is given");
        openMicrosecondCards(f, type, zone);
        TdmBadge& dm = *f.dm;
        QCOMPARE(dm.GetCurrentCard(), QString("SHOWN001"));
        QCOMPARE(dm.ReplaceCard("NEWCARD1"), 0);
        QCOMPARE(cardRows(f.db, kStaff), (QStringList{"OLDER002|P|-30|-25", "OLDER001|P|-30|-20",
                                                      "SHOWN001|P|-10|-1", "NEWCARD1|P|0|"}));
        QVERIFY(!dm.BadgeDB.InTransaction());
    }

    // A deletion removes such a row; a row changed since it was read, if only by a microsecond,
    // is neither written over nor deleted, and is written once read again.
    void writesOfRowWithMicroseconds_data() { dateTimeCardTables(); }
    void writesOfRowWithMicroseconds()
    {
        QFETCH(QString, type);
        QFETCH(QString, zone);
        DataModuleFixture f;
        if (sqlite(f.db))
            QSKIP("SQLite keeps a date-time as the text it is given");
        openMicrosecondCards(f, type, zone);
        TdmBadge& dm = *f.dm;
        dm.tbSWrkCrd.First();
        QCOMPARE(dm.DeleteCard(), 2);
        QCOMPARE(count(f.db, "WrkCrdCD = 'OLDER002'"), 0);

        dm.tbSWrkCrd.First();
        QCOMPARE(dm.tbSWrkCrd.FieldByName(BadgeSchema::WrkCrdCD).AsString(), QString("OLDER001"));
        f.db.exec("UPDATE Swrkcrdd SET DtCrdTrm = DtCrdTrm + interval '1 microsecond' "
                  "WHERE WrkCrdCD = 'OLDER001'");
        dm.tbSWrkCrd.Edit();
        dm.tbSWrkCrd.FieldByName("Remark").setAsString("seen");
        try {
            dm.tbSWrkCrd.Post();
            QFAIL("a row changed since it was read was written over");
        } catch (const platform::EngineError& error) {
            QVERIFY2(error.message().contains("changed or deleted by another user"),
                     qPrintable(error.message()));
        }
        dm.tbSWrkCrd.Cancel();
        QCOMPARE(dm.DeleteCard(), 2);
        QCOMPARE(count(f.db, "WrkCrdCD = 'OLDER001'"), 1);

        dm.tbSWrkCrd.First();
        dm.tbSWrkCrd.Edit();
        dm.tbSWrkCrd.FieldByName("Remark").setAsString("seen");
        dm.tbSWrkCrd.Post();
        QCOMPARE(count(f.db, "WrkCrdCD = 'OLDER001' AND Remark = 'seen' AND DtCrdTrm = '" +
                                 isoDay(-20) + " 10:00:00.654322'"),
                 1);
    }

private:
    // Work-card tables whose days are date-times, and the zone of the desk's session.
    static void dateTimeCardTables()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("zone");
        QTest::newRow("timestamp") << "timestamp"
                                   << "UTC";
        QTest::newRow("timestamp, zone +05:30") << "timestamp(6)"
                                                << "Asia/Kolkata";
        QTest::newRow("timestamptz, zone +00") << "timestamptz"
                                               << "UTC";
        QTest::newRow("timestamptz, zone +05:30") << "timestamptz"
                                                  << "Asia/Kolkata";
    }

    // Staff 1008's cards as another program wrote them: two rows issued within the same
    // millisecond, and the current card, returned later; the desk on the staff member.
    static void openMicrosecondCards(DataModuleFixture& f, const QString& type, const QString& zone)
    {
        f.db.exec(QString("ALTER TABLE Swrkcrdd ALTER DtCrdCrt TYPE %1, ALTER DtCrdTrm TYPE %1")
                      .arg(type));
        // The rows are written and looked at in the desk's zone.
        f.db.exec("SET TIME ZONE '" + zone + "'");
        const QString staff = QString::number(kStaff);
        const auto at = [](int day, const QString& time) {
            return "'" + isoDay(day) + " " + time + "'";
        };
        insertCard(f.db, staff, "'OLDER001'", at(-30, "10:00:00.123456"),
                   at(-20, "10:00:00.654321"));
        insertCard(f.db, staff, "'OLDER002'", at(-30, "10:00:00.1234"), at(-25, "10:00:00.9999"));
        insertCard(f.db, staff, "'SHOWN001'", at(-10, "10:00:00.999999"),
                   at(30, "10:00:00.000001"));
        f.open();
        f.dm->BadgeDB.selectValue("SELECT set_config('TimeZone', ?, false)", {zone});
        QVERIFY(f.dm->LocateStaff("1008"));
        f.dm->tbSWrkCrd.Refresh();
    }
};

QTEST_MAIN(TestHostileData)
#include "tst_hostiledata.moc"
