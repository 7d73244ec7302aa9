// What a desk's login role can do to the other desks, run as the desk: each item is refused, or
// harmless to the others. The roles are made by tools/pg-desk-role.sh itself, with the server
// logging every statement of the script, and the log must not hold their passwords; nor may
// pg_stat_statements, tried on a cluster of its own. Needs the test cluster of
// tools/pg-test-cluster.sh (BADGE_TEST_PG_ADMIN, a superuser; BADGE_TEST_PG_DIR).
#include "platform/db/Database.h"
#include "platform/db/EngineError.h"
#include "platform/db/Session.h"
#include "support/TestDatabase.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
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
QString runRoleScript(const QString& role, const QString& password,
                      const QString& owner = qEnvironmentVariable("BADGE_TEST_PG_ADMIN"))
{
    QProcess script;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("BADGE_DESK_PASSWORD", password);
    env.insert("PGOPTIONS", "-c log_statement=all -c log_min_error_statement=info");
    script.setProcessEnvironment(env);
    script.start(QStringLiteral(BADGE_SOURCE_DIR "/tools/pg-desk-role.sh"), {owner, role});
    if (!script.waitForFinished(60000))
        return "the script did not end";
    if (script.exitCode() != 0)
        return QString::fromUtf8(script.readAllStandardError());
    return {};
}

struct Run {
    bool ok = false;
    QString output;
    QString failure;
};

// Runs a program to its end: what it printed, or why it failed.
Run runProgram(const QString& program, const QStringList& arguments,
               const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    Run run;
    if (!process.waitForFinished(120000)) {
        run.failure = program + " did not end: " + process.errorString();
        return run;
    }
    run.output = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        run.failure = program + " failed: " + QString::fromUtf8(process.readAllStandardError());
        return run;
    }
    run.ok = true;
    return run;
}

Run psql(const QString& conninfo, const QString& sql,
         const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    return runProgram("psql",
                      {conninfo, "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-c", sql}, env);
}

Run testCluster(const QStringList& arguments)
{
    return runProgram(QStringLiteral(BADGE_SOURCE_DIR "/tools/pg-test-cluster.sh"), arguments);
}

// Whether the role logs in to the owner's database with that password.
Run loginAs(const QString& owner, const QString& role, const QString& password)
{
    QString conninfo = owner;
    conninfo.replace(QRegularExpression(" user=\\S+ password=\\S+"), " user=" + role);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PGPASSWORD", password);
    Run run = psql(conninfo, "SELECT current_user", env);
    if (run.ok && run.output != role) {
        run.ok = false;
        run.failure = "logged in as " + run.output + ", not as " + role;
    }
    return run;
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

    // pg_stat_statements, when the server preloads it, keeps the text of utility statements
    // such as ALTER ROLE ... PASSWORD. That needs a restart with the module, which the shared
    // cluster does not get: a small cluster of its own. The script runs there first without
    // the module, where its setting for the module is a mere placeholder, then with it.
    void statementStatisticsKeepNoPassword()
    {
        QTemporaryDir dir("/tmp/badge-pgss-XXXXXX");
        QVERIFY(dir.isValid());
        const Run started = testCluster({"start", dir.path()});
        const auto stop = qScopeGuard([&] { testCluster({"stop", dir.path()}); });
        QVERIFY2(started.ok, qPrintable(started.failure));
        const QString owner = started.output;
        const Run tables = psql(owner, "CREATE TABLE Semployd (EmplyID integer);"
                                       "CREATE TABLE Swrkcrdd (WrkCrdCD text)");
        QVERIFY2(tables.ok, qPrintable(tables.failure));

        const Run before = psql(owner, "SHOW shared_preload_libraries");
        QVERIFY2(before.ok, qPrintable(before.failure));
        QVERIFY2(!before.output.contains("pg_stat_statements"), qPrintable(before.output));
        const QString role = "badge_t_desk_pgss";
        const QString unloadedPassword = randomPassword();
        const QString unloaded = runRoleScript(role, unloadedPassword, owner);
        QVERIFY2(unloaded.isEmpty(), qPrintable(unloaded));
        const Run unloadedLogin = loginAs(owner, role, unloadedPassword);
        QVERIFY2(unloadedLogin.ok, qPrintable(unloadedLogin.failure));

        const Run preload =
            psql(owner, "ALTER SYSTEM SET shared_preload_libraries = 'pg_stat_statements'");
        QVERIFY2(preload.ok, qPrintable(preload.failure));
        const Run restarted = testCluster({"restart", dir.path()});
        QVERIFY2(restarted.ok, qPrintable(restarted.failure));
        const Run extension = psql(owner, "CREATE EXTENSION pg_stat_statements");
        QVERIFY2(extension.ok, qPrintable(extension.failure));

        const QString password = randomPassword();
        const QString made = runRoleScript(role, password, owner);
        QVERIFY2(made.isEmpty(), qPrintable(made));
        const Run login = loginAs(owner, role, password);
        QVERIFY2(login.ok, qPrintable(login.failure));

        const Run kept = psql(owner, "SELECT query FROM pg_stat_statements");
        QVERIFY2(kept.ok, qPrintable(kept.failure));
        // The module kept the script's other utility statements: it was tracking them.
        QVERIFY2(kept.output.contains("ALTER ROLE \"" + role + "\" LOGIN NOSUPERUSER"),
                 "pg_stat_statements kept none of the script's role statements");
        const qsizetype at = kept.output.indexOf(password);
        QVERIFY2(at < 0, qPrintable("kept: " + kept.output.mid(qMax<qsizetype>(0, at - 60), 120)));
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
