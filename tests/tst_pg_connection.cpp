// The connection to a PostgreSQL server as a desk meets it: TLS checked against the alias's
// certificate authority, a server that restarts or drops the desk between two actions, and the
// desk role's rights. Needs the test cluster of tools/pg-test-cluster.sh (BADGE_TEST_PG_DIR for
// its certificates and restarts; BADGE_TEST_PG_ADMIN when the suites run as the desk role).
#include "platform/db/EngineError.h"
#include "support/DataModuleFixture.h"

#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

namespace
{

QString clusterDir()
{
    return qEnvironmentVariable("BADGE_TEST_PG_DIR");
}

void restartServer()
{
    QProcess restart;
    restart.start(QStringLiteral(BADGE_SOURCE_DIR "/tools/pg-test-cluster.sh"),
                  {QStringLiteral("restart"), clusterDir()});
    QVERIFY(restart.waitForFinished(120000));
    QVERIFY2(restart.exitCode() == 0, restart.readAllStandardError().constData());
}

QString passwordLine()
{
    return QStringLiteral("password = ") + testPgParam("password");
}

// Shows the staff member as the registration window does before OK.
void showStaff(TdmBadge& dm, const QString& code)
{
    QVERIFY(dm.LocateStaff(code));
    dm.GetCurrentCard();
}

QString lostMessage()
{
    return QStringLiteral("connection to the database server was lost");
}

} // namespace

class TestPgConnection : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariable("BADGE_TEST_PG").isEmpty())
            QSKIP("needs a PostgreSQL server (BADGE_TEST_PG)");
    }

    void verifyFullChecksTheServerCertificate_data()
    {
        QTest::addColumn<QString>("aliasLines");
        QTest::addColumn<QString>("error"); // empty: connects, over TLS
        QTest::newRow("the right authority") << "sslmode = verify-full\nsslrootcert = %1/ca.crt\n"
                                             << QString();
        QTest::newRow("another authority")
            << "sslmode = verify-full\nsslrootcert = %1/other-ca.crt\n"
            << "the server's certificate is not signed by the certificate authority in "
               "%1/other-ca.crt";
        QTest::newRow("no authority file") << "sslmode = verify-full\nsslrootcert = %1/absent.crt\n"
                                           << "%1/absent.crt";
        QTest::newRow("an unknown mode")
            << "sslmode = verify-everything\n"
            << "Alias Badge: sslmode \"verify-everything\" is not one of";
    }
    void verifyFullChecksTheServerCertificate()
    {
        if (clusterDir().isEmpty())
            QSKIP("needs the certificates of tools/pg-test-cluster.sh (BADGE_TEST_PG_DIR)");
        QFETCH(QString, aliasLines);
        QFETCH(QString, error);
        DataModuleFixture f;
        f.db.writeConfig(passwordLine(), true, QString(aliasLines).replace("%1", clusterDir()));
        f.open();
        if (error.isEmpty()) {
            QVERIFY2(f.errors.isEmpty(), qPrintable(f.errors.join('\n')));
            QCOMPARE(
                f.dm->BadgeDB
                    .selectValue("SELECT ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()", {})
                    .toBool(),
                true);
            QVERIFY(f.dm->LocateStaff("1001"));
        } else {
            QCOMPARE(f.errors.size(), 1);
            QVERIFY2(f.errors.first().contains(error.replace("%1", clusterDir())),
                     qPrintable(f.errors.first()));
            QVERIFY(!f.dm->tbSEmploy.Active());
        }
    }

    // The server restarts between two actions of a desk: the action that meets the closed
    // connection begins with a read or a BEGIN, which goes again on a new connection, so the
    // action goes through without a message and without a new start of the program.
    void restartBetweenTwoActions_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("show a staff member") << "show" << QStringList{"10000001|P|-401|"};
        QTest::newRow("replace a card")
            << "replace" << QStringList{"10000001|P|-401|-1", "66666662|P|0|"};
        QTest::newRow("assign a card")
            << "assign" << QStringList{"10000001|P|-401|", "66666662|T|0|"};
        QTest::newRow("delete a card") << "delete" << QStringList();
    }
    void restartBetweenTwoActions()
    {
        if (clusterDir().isEmpty())
            QSKIP("restarts the server of tools/pg-test-cluster.sh (BADGE_TEST_PG_DIR)");
        QFETCH(QString, action);
        QFETCH(QStringList, rows);
        DataModuleFixture f;
        f.open();
        QVERIFY(f.errors.isEmpty());
        showStaff(*f.dm, "1001"); // a current permanent card
        QCOMPARE(cardRows(f.db, 1).size(), 1);
        const QString pid = f.dm->BadgeDB.selectValue("SELECT pg_backend_pid()", {}).toString();

        restartServer();
        f.db.reopen();
        int result = 0;
        if (action == u"show") {
            showStaff(*f.dm, "1009");
            showStaff(*f.dm, "1001");
        } else if (action == u"replace") {
            result = f.dm->ReplaceCard("66666662");
        } else if (action == u"assign") {
            result = f.dm->AssignCard("66666662");
        } else {
            result = f.dm->DeleteCard();
        }
        QVERIFY2(result <= 0, qPrintable(QString::number(result)));
        QVERIFY(!f.dm->BadgeDB.InTransaction());
        QCOMPARE(cardRows(f.db, 1), rows);
        // It went on a new connection.
        QVERIFY(f.dm->BadgeDB.selectValue("SELECT pg_backend_pid()", {}).toString() != pid);
    }

    // The administrator widens columns while the desk runs: the server refuses the plans it
    // keeps of the statements prepared before, once; the desk prepares them anew and goes on
    // without a message or a new start.
    void columnsWidenedWhileTheDeskRuns()
    {
        DataModuleFixture f;
        f.open();
        QVERIFY(f.errors.isEmpty());
        showStaff(*f.dm, "1001");
        showStaff(*f.dm, "1002");
        f.db.exec("ALTER TABLE Semployd ALTER MainName TYPE varchar(80)");
        f.db.exec("ALTER TABLE Swrkcrdd ALTER Remark TYPE varchar(80)");

        showStaff(*f.dm, "1001");
        QCOMPARE(f.dm->tbSEmploy.FieldByName("EmplyCD").AsString(), QString("1001"));
        QCOMPARE(f.dm->ReplaceCard("66666665"), 0);
        QCOMPARE(cardRows(f.db, 1), QStringList({"10000001|P|-401|-1", "66666665|P|0|"}));
        showStaff(*f.dm, "1002");
        QCOMPARE(f.dm->GetStaffName(),
                 f.db.scalar("SELECT MainName FROM Semployd WHERE EmplyID = 2"));
    }

    // The connection drops between the two writes of a swap: the server keeps neither.
    void dropInsideASwapKeepsNothing()
    {
        DataModuleFixture f;
        // Its own desk's connection ends when the new card row arrives.
        f.db.exec("CREATE OR REPLACE FUNCTION drop_desk() RETURNS trigger AS $$ BEGIN "
                  "IF NEW.WrkCrdCD = '66666663' THEN PERFORM pg_terminate_backend("
                  "pg_backend_pid()); END IF; RETURN NEW; END $$ LANGUAGE plpgsql");
        f.db.exec("CREATE TRIGGER drop_desk BEFORE INSERT ON Swrkcrdd "
                  "FOR EACH ROW EXECUTE FUNCTION drop_desk()");
        f.open();
        QVERIFY(f.errors.isEmpty());
        showStaff(*f.dm, "1001");
        const QStringList before = cardRows(f.db, 1);
        // The failed add is the swap's failure.
        QCOMPARE(f.dm->ReplaceCard("66666663"), BadgeCode::SwapFailed);
        QCOMPARE(cardRows(f.db, 1), before);
        QVERIFY(!f.dm->BadgeDB.InTransaction());
        showStaff(*f.dm, "1001");
        QCOMPARE(f.dm->ReplaceCard("66666664"), 0);
        QCOMPARE(cardRows(f.db, 1), QStringList({"10000001|P|-401|-1", "66666664|P|0|"}));
    }

    // A transaction whose connection was lost stays given up until it is rolled back: a write
    // after the loss must not run on a new connection outside any transaction.
    void lossInsideATransactionWaitsForItsRollback()
    {
        DataModuleFixture f;
        f.open();
        QVERIFY(f.errors.isEmpty());
        platform::Database& db = f.dm->BadgeDB;
        const QString insert = "INSERT INTO Swrkcrdd (EmplyID, WrkCrdCD, TranType, DtCrdCrt) "
                               "VALUES (8, ?, 'P', CURRENT_DATE)";
        const QString pid = db.selectValue("SELECT pg_backend_pid()", {}).toString();
        db.StartTransaction();
        db.execute(insert, {"66666666"});
        f.db.exec("SELECT pg_terminate_backend(" + pid + ")");
        for (const char* card : {"66666667", "66666668"}) {
            try {
                db.execute(insert, {QString::fromLatin1(card)});
                QFAIL("a write went through after the connection was lost");
            } catch (const platform::EngineError& error) {
                QVERIFY2(error.message().contains(lostMessage()), qPrintable(error.message()));
            }
        }
        QVERIFY(db.InTransaction());
        db.Rollback();
        QCOMPARE(db.execute(insert, {"66666669"}), 1);
        QCOMPARE(cardRows(f.db, 8), QStringList{"66666669|P|0|"});
    }

    // What the program's role may not do. The suites run as that role in CI.
    void deskRoleHasNoOtherRights_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("refusal");
        const QString denied = "permission denied";
        const QString notOwner = "must be owner";
        QTest::newRow("create a table") << "CREATE TABLE Badge_Extra (a integer)" << denied;
        QTest::newRow("create a temporary table")
            << "CREATE TEMP TABLE Badge_Extra (a integer)" << denied;
        QTest::newRow("change the work-card table")
            << "ALTER TABLE Swrkcrdd ADD COLUMN x integer" << notOwner;
        QTest::newRow("drop the work-card table") << "DROP TABLE Swrkcrdd" << notOwner;
        QTest::newRow("empty the work-card table") << "TRUNCATE Swrkcrdd" << denied;
        QTest::newRow("change a staff member") << "UPDATE Semployd SET MainName = 'x'" << denied;
        QTest::newRow("add a staff member")
            << "INSERT INTO Semployd (EmplyID, EmplyCD) VALUES (99999, '99999')" << denied;
        QTest::newRow("delete staff") << "DELETE FROM Semployd" << denied;
        QTest::newRow("read the roles' passwords") << "SELECT COUNT(*) FROM pg_authid" << denied;
        QTest::newRow("become another role") << "SET ROLE postgres" << denied;
    }
    void deskRoleHasNoOtherRights()
    {
        if (testPgParam("user") == testPgAdminParam("user"))
            QSKIP("the suites run as the tables' owner (BADGE_TEST_PG_ADMIN not set)");
        QFETCH(QString, sql);
        QFETCH(QString, refusal);
        TestDatabase tables;
        {
            // Straight through the driver: most of these cannot be prepared statements.
            QSqlDatabase desk = QSqlDatabase::addDatabase("QPSQL", "desk");
            desk.setHostName(testPgParam("host"));
            desk.setPort(testPgParam("port").toInt());
            desk.setDatabaseName(testPgParam("dbname"));
            desk.setUserName(testPgParam("user"));
            desk.setPassword(testPgParam("password"));
            QVERIFY2(desk.open(), qPrintable(desk.lastError().text()));
            QSqlQuery query(desk);
            QVERIFY2(!query.exec(sql), "the desk role was allowed to do it");
            QVERIFY2(query.lastError().databaseText().contains(refusal),
                     qPrintable(query.lastError().databaseText()));
            // The work it exists for goes through.
            QVERIFY2(query.exec("INSERT INTO Swrkcrdd (EmplyID, WrkCrdCD, TranType, DtCrdCrt) "
                                "VALUES (8, '66666665', 'P', CURRENT_DATE)"),
                     qPrintable(query.lastError().text()));
            QVERIFY(query.exec("UPDATE Swrkcrdd SET DtCrdTrm = CURRENT_DATE "
                               "WHERE WrkCrdCD = '66666665'"));
            QVERIFY(query.exec("DELETE FROM Swrkcrdd WHERE WrkCrdCD = '66666665'"));
            QCOMPARE(query.numRowsAffected(), 1);
            QVERIFY(query.exec("SELECT COUNT(*) FROM Semployd"));
            desk.close();
        }
        QSqlDatabase::removeDatabase("desk");
        QCOMPARE(tables.scalar("SELECT COUNT(*) FROM Semployd"), QString("300"));
        QCOMPARE(tables.scalar("SELECT COUNT(*) FROM Swrkcrdd WHERE EmplyID = 1"), QString("1"));
    }
};

QTEST_GUILESS_MAIN(TestPgConnection)
#include "tst_pg_connection.moc"
