// What a desk's login role can do to the other desks, run as the desk: each item is refused, or
// harmless to the others. The roles are made by tools/pg-desk-role.sh itself, with the server
// logging every statement of the script, and the log must not hold their passwords. Needs the
// test cluster of tools/pg-test-cluster.sh (BADGE_TEST_PG_ADMIN, a superuser; BADGE_TEST_PG_DIR).
#include "platform/db/Database.h"
#include "platform/db/EngineError.h"
#include "platform/db/Session.h"
#include "support/TestDatabase.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

namespace
{

const QString kDesk1 = "badge_t_desk1";
const QString kDesk2 = "badge_t_desk2";

QString randomPassword()
{
    QString pw;
    for (int i = 0; i < 16; ++i)
        pw += QChar(u'a' + QRandomGenerator::global()->bounded(26));
    return pw;
}

// Runs the role script as the superuser with every statement of its session logged.
QString runRoleScript(const QString& role, const QString& password)
{
    QProcess script;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("BADGE_DESK_PASSWORD", password);
    env.insert("PGOPTIONS", "-c log_statement=all -c log_min_error_statement=info");
    script.setProcessEnvironment(env);
    script.start(QStringLiteral(BADGE_SOURCE_DIR "/tools/pg-desk-role.sh"),
                 {qEnvironmentVariable("BADGE_TEST_PG_ADMIN"), role});
    if (!script.waitForFinished(60000))
        return "the script did not end";
    if (script.exitCode() != 0)
        return QString::fromUtf8(script.readAllStandardError());
    return {};
}

QSqlDatabase connectAs(const QString& name, const QString& role, const QString& password,
                       const QString& database = testPgParam("dbname"))
{
    QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", name);
    db.setHostName(testPgParam("host"));
    db.setPort(testPgParam("port").toInt());
    db.setDatabaseName(database);
    db.setUserName(role);
    db.setPassword(password);
    db.open();
    return db;
}

} // namespace

class TestPgDeskRole : public QObject
{
    Q_OBJECT
    QString m_password1 = randomPassword();
    QString m_password2 = randomPassword();
    QString m_logFile;
    qint64 m_logStart = 0;

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariable("BADGE_TEST_PG_ADMIN").isEmpty() ||
            qEnvironmentVariable("BADGE_TEST_PG_DIR").isEmpty())
            QSKIP("needs the test cluster's superuser (BADGE_TEST_PG_ADMIN, BADGE_TEST_PG_DIR)");
        m_logFile = qEnvironmentVariable("BADGE_TEST_PG_DIR") + "/server.log";
        m_logStart = QFileInfo(m_logFile).size();
        const QString made1 = runRoleScript(kDesk1, m_password1);
        QVERIFY2(made1.isEmpty(), qPrintable(made1));
        const QString made2 = runRoleScript(kDesk2, m_password2);
        QVERIFY2(made2.isEmpty(), qPrintable(made2));
    }

    void theScriptLogsNoPassword()
    {
        QFile log(m_logFile);
        QVERIFY(log.open(QIODevice::ReadOnly));
        log.seek(m_logStart);
        const QByteArray text = log.readAll();
        // Logging was on: the script's other statements are there.
        QVERIFY2(text.contains("badge.desk_group"), "the server logged none of the script");
        QVERIFY(!text.contains(m_password1.toUtf8()));
        QVERIFY(!text.contains(m_password2.toUtf8()));
    }

    // The cluster's superuser password and the owner's connection line are the owner's alone,
    // whatever the folder they are in allows.
    void clusterSecretsAreTheOwnersAlone_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("superuser password") << "pw";
        QTest::newRow("owner's connection") << "owner";
    }
    void clusterSecretsAreTheOwnersAlone()
    {
        QFETCH(QString, file);
        const QFileInfo info(qEnvironmentVariable("BADGE_TEST_PG_DIR") + "/" + file);
        QVERIFY(info.exists());
        const auto others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                            QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
        QCOMPARE(info.permissions() & others, QFile::Permissions());
    }

    void refusedToTheDesk_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("end another desk's session")
            << "SELECT pg_terminate_backend(%OTHER%)"
            << "must be a member of the role whose process is being terminated";
        QTest::newRow("cancel another desk's statement")
            << "SELECT pg_cancel_backend(%OTHER%)"
            << "must be a member of the role whose query is being canceled";
        QTest::newRow("make a large object") << "SELECT lo_create(0)"
                                             << "permission denied";
        QTest::newRow("make a large object from bytes") << "SELECT lo_from_bytea(0, 'x'::bytea)"
                                                        << "permission denied";
        QTest::newRow("make a temporary table") << "CREATE TEMP TABLE t (a integer)"
                                                << "permission denied";
        QTest::newRow("give itself the group's rights to others")
            << "GRANT badge_desks TO " + kDesk2 << "must have admin option on role";
        QTest::newRow("change another desk's settings")
            << "ALTER ROLE " + kDesk2 + " SET default_transaction_read_only = on"
            << "permission denied";
    }
    void refusedToTheDesk()
    {
        QFETCH(QString, sql);
        QFETCH(QString, refusal);
        {
            QSqlDatabase other = connectAs("desk2", kDesk2, m_password2);
            QVERIFY2(other.isOpen(), qPrintable(other.lastError().text()));
            QSqlQuery pid(other);
            QVERIFY(pid.exec("SELECT pg_backend_pid()") && pid.next());
            QSqlDatabase desk = connectAs("desk1", kDesk1, m_password1);
            QVERIFY2(desk.isOpen(), qPrintable(desk.lastError().text()));
            QSqlQuery query(desk);
            QVERIFY2(!query.exec(sql.replace("%OTHER%", pid.value(0).toString())),
                     "the desk was allowed to do it");
            QVERIFY2(query.lastError().databaseText().contains(refusal),
                     qPrintable(query.lastError().databaseText()));
            // The other desk goes on.
            QSqlQuery alive(other);
            QVERIFY2(alive.exec("SELECT count(*) FROM Semployd"),
                     qPrintable(alive.lastError().text()));
            desk.close();
            other.close();
        }
        QSqlDatabase::removeDatabase("desk1");
        QSqlDatabase::removeDatabase("desk2");
    }

    void otherDatabasesAreClosedToTheDesk_data()
    {
        QTest::addColumn<QString>("database");
        QTest::newRow("template1") << "template1";
        QTest::newRow("postgres") << "postgres";
    }
    void otherDatabasesAreClosedToTheDesk()
    {
        QFETCH(QString, database);
        {
            QSqlDatabase db = connectAs("elsewhere", kDesk1, m_password1, database);
            QVERIFY2(!db.isOpen(), "the desk connected to another database");
            QVERIFY2(db.lastError().text().contains("permission denied for database"),
                     qPrintable(db.lastError().text()));
        }
        QSqlDatabase::removeDatabase("elsewhere");
    }

    // PostgreSQL lets a role change its own password and its own defaults. With a role per
    // desk a new password locks out that desk alone; a read-only default is reset by the
    // program at connect and cleared by the script.
    void whatADeskMayDoToItselfStaysWithIt()
    {
        TestDatabase tables; // fresh tables, granted to the group
        {
            QSqlDatabase desk = connectAs("desk1", kDesk1, m_password1);
            QVERIFY2(desk.isOpen(), qPrintable(desk.lastError().text()));
            QSqlQuery query(desk);
            QVERIFY(query.exec("ALTER ROLE " + kDesk1 + " SET default_transaction_read_only = on"));
            QVERIFY(query.exec("ALTER ROLE " + kDesk1 + " SET lock_timeout = 0"));
            QVERIFY(query.exec("ALTER ROLE " + kDesk1 + " PASSWORD 'changed-by-the-desk'"));
            desk.close();
        }
        QSqlDatabase::removeDatabase("desk1");
        {
            QSqlDatabase other = connectAs("desk2", kDesk2, m_password2);
            QVERIFY2(other.isOpen(), qPrintable(other.lastError().text()));
            other.close();
        }
        QSqlDatabase::removeDatabase("desk2");

        // The program, as that desk with its new password, writes all the same.
        QTemporaryDir dir;
        qputenv("BADGE_ENGINE_CONFIG", (dir.path() + "/none.conf").toUtf8());
        platform::Session session("DeskRoleSession");
        session.AddAlias("D", "POSTGRESQL",
                         {"host=" + testPgParam("host"), "port=" + testPgParam("port"),
                          "database=" + testPgParam("dbname"), "user=" + kDesk1,
                          "password=changed-by-the-desk"});
        {
            platform::Database db(&session);
            db.setAliasName("D");
            db.Open();
            QCOMPARE(db.selectValue("SELECT current_setting('default_transaction_read_only')", {})
                         .toString(),
                     QString("off"));
            QCOMPARE(db.selectValue("SELECT current_setting('lock_timeout')", {}).toString(),
                     QString("5s"));
            QCOMPARE(db.execute("INSERT INTO Swrkcrdd (EmplyID, WrkCrdCD, TranType, DtCrdCrt) "
                                "VALUES (8, ?, 'P', CURRENT_DATE)",
                                {"66666670"}),
                     1);
        }
        // The script clears what the desk set and gives it its password back.
        const QString again = runRoleScript(kDesk1, m_password1);
        QVERIFY2(again.isEmpty(), qPrintable(again));
        QCOMPARE(tables.scalar("SELECT count(*) FROM pg_db_role_setting s JOIN pg_roles r ON "
                               "r.oid = s.setrole WHERE r.rolname = '" +
                               kDesk1 + "'"),
                 QString("0"));
        {
            QSqlDatabase desk = connectAs("desk1", kDesk1, m_password1);
            QVERIFY2(desk.isOpen(), qPrintable(desk.lastError().text()));
            desk.close();
        }
        QSqlDatabase::removeDatabase("desk1");
    }
};

QTEST_GUILESS_MAIN(TestPgDeskRole)
#include "tst_pg_desk_role.moc"
