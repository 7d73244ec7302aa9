// The engine configuration files: what is read, and what a file that cannot be used gives.
#include "platform/db/Database.h"
#include "platform/db/EngineConfig.h"
#include "platform/db/EngineError.h"
#include "platform/db/Session.h"
#include "support/HostileFile.h"

#include <QTemporaryDir>
#include <QTest>

using platform::EngineConfig;

namespace
{

const QByteArray kGoodAlias = "[alias PERSEL]\ndriver = SQLITE\ndatabase = /srv/persel.db\n";

// The QFile closes as it goes out of scope, so the bytes are on disk before the caller changes the
// mode or reads the file.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QString notUsed(const QString& file, const QString& why)
{
    return "The engine configuration " + file + " is not used" + why + ".";
}

} // namespace

// Qt Test calls a slot ending in _data first, then its partner once for each row it added.
class TestEngineConfig : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void hostileFilesAreNamedAndSkipped_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("perUser");
        for (const QString& kind : hostileKinds()) {
            QTest::addRow("installation file: %s", qPrintable(kind)) << kind << false;
            QTest::addRow("per-user file: %s", qPrintable(kind)) << kind << true;
        }
    }
    void hostileFilesAreNamedAndSkipped()
    {
        QFETCH(QString, kind);
        QFETCH(bool, perUser);
        QTemporaryDir dir;
        openToOthers(dir.path());
        const HostileFile bad = makeHostileFile(dir.path() + "/bad.conf", kind);
        const QString good = dir.path() + "/good.conf";
        writeFile(good, kGoodAlias);
        // The place in the list decides the role: a later file overrides an earlier one, so the
        // per-user file comes last. Trying the bad file in both places shows that reading goes on
        // after it and that what was read before it is kept.
        const QStringList files =
            perUser ? QStringList{good, bad.path} : QStringList{bad.path, good};

        // Made after the files are written and kept to the end of the test, so the configuration
        // is read while it is in force.
        AsOrdinaryUser user;
        if (kind == "unreadable" && !user.whyNot().isEmpty())
            QSKIP(qPrintable(user.whyNot()));
        const EngineConfig config = EngineConfig::fromFiles(files);
        // One entry exactly: the good file must add no problem of its own.
        QCOMPARE(config.problems(), QStringList{notUsed(bad.path, ": " + bad.problem)});
        // The other file is read as if the bad one were missing.
        QVERIFY(config.hasAlias("PERSEL"));
        // The driver is not among the parameters, and the blanks around = are gone.
        QCOMPARE(config.alias("PERSEL").params, QStringList{"database=/srv/persel.db"});
    }

    void missingFilesAreSkippedSilently()
    {
        QTemporaryDir dir;
        // An absent file and an absent folder count alike: neither is a problem, unlike a file
        // that is there but cannot be used.
        const EngineConfig config = EngineConfig::fromFiles(
            {dir.path() + "/absent.conf", dir.path() + "/not-a-folder/absent.conf"});
        QVERIFY(config.problems().isEmpty());
        QVERIFY(!config.hasAlias("PERSEL"));
    }

    void lines_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("problem");  // empty: the file is used
        // Rows with a problem leave this null, and lines() does not look at it for them.
        QTest::addColumn<QString>("database"); // the alias's database when used

        // The carriage return must go with the line end, or the path would be "/srv/a.db\r".
        QTest::newRow("Windows line ends")
            << QByteArray("[alias PERSEL]\r\ndriver = SQLITE\r\ndatabase = /srv/a.db\r\n")
            << QString() << "/srv/a.db";
        // The three bytes of the mark stand before the [ and must not hide it. The last line has
        // no line end and still counts.
        QTest::newRow("byte-order mark")
            << QByteArray("\xEF\xBB\xBF[alias PERSEL]\ndriver = SQLITE\ndatabase = /srv/b.db")
            << QString() << "/srv/b.db";
        // Section names match whatever their case and inner blanks: "[ alias  persel ]" is found
        // as PERSEL. Tabs and blanks around names and values are dropped.
        QTest::newRow("comments, blanks and tabs")
            << QByteArray("# x\n; y\n\n[ alias  persel ]\n\tdriver=SQLITE\ndatabase =\t/c.db \n")
            << QString() << "/c.db";
        // Bytes that are not UTF-8 are let through in a comment; the same bytes in a value refuse
        // the file, as the "not UTF-8" row shows.
        QTest::newRow("a comment in Big5") << QByteArray("# \xA4\xA4\xA4\xE5 note\n" + kGoodAlias)
                                           << QString() << "/srv/persel.db";
        // Both limits belong to the range: this row takes the highest port and the lowest
        // time-out, the next one the opposite ends.
        QTest::newRow("numbers at their limits")
            << QByteArray(kGoodAlias + "port = 65535\nlock_timeout_ms = 0\n") << QString()
            << "/srv/persel.db";
        QTest::newRow("largest lock time-out")
            << QByteArray(kGoodAlias + "lock_timeout_ms = 60000\nport = 1\n") << QString()
            << "/srv/persel.db";

        // The zero byte is added as a char, since a QByteArray made from a plain literal would
        // stop at it.
        QTest::newRow("NUL byte") << QByteArray("[alias PERSEL]\ndriver = SQLITE\ndata") + '\0' +
                                         "base = x\n"
                                  << "Line 3: the byte 0x00 is not text" << QString();
        // The literal is split after \x7f because E is a hexadecimal digit and would be taken into
        // the escape.
        QTest::newRow("a program file") << QByteArray("\x7f"
                                                      "ELF\x02\x01\x01\n")
                                        << "Line 1: the byte 0x7f is not text" << QString();
        QTest::newRow("not UTF-8")
            << QByteArray("[alias PERSEL]\ndatabase = /srv/\xA4\xA4.db\n")
            << "Line 2: there are bytes that are not UTF-8 text" << QString();
        QTest::newRow("a lone carriage return") << QByteArray("[alias PERSEL]\rdriver = SQLITE\n")
                                                << "Line 1: the byte 0x0d is not text" << QString();
        QTest::newRow("missing =") << QByteArray("[alias PERSEL]\ndriver SQLITE\n")
                                   << "Line 2: \"driver SQLITE\" is not name = value" << QString();
        // The message does not repeat the line, unlike the one for a missing =.
        QTest::newRow("no name before =") << QByteArray("[engine]\n = ABCD1234\n")
                                          << "Line 2: there is no name before =" << QString();
        QTest::newRow("entry before any section")
            << QByteArray("driver = SQLITE\n")
            << "Line 1: name = value must follow a [section] line" << QString();
        QTest::newRow("section not closed")
            << QByteArray("[alias PERSEL\n") << "Line 1: a section name must end with ]"
            << QString();
        QTest::newRow("section without a name")
            << QByteArray("[ ]\n") << "Line 1: the section has no name" << QString();
        QTest::newRow("section given twice")
            << QByteArray(kGoodAlias + "[engine]\npassword = x\n[Alias persel]\nuser = u\n")
            << "Line 6: the section [alias PERSEL] was already begun on line 1" << QString();
        // Names are compared without regard to case, and a repeat within one file is an error, not
        // an override as it is between two files.
        QTest::newRow("name given twice")
            << QByteArray(kGoodAlias + "DATABASE = /srv/other.db\n")
            << "Line 4: database was already given on line 3" << QString();

        const QString timeout = "lock_timeout_ms must be a whole number from 0 to 60000, not ";
        const QString port = "port must be a whole number from 1 to 65535, not ";
        // Signs, exponents, hexadecimal and a second number are refused, not read in part. The row
        // of twenty nines is too big even for 64 bits, and must be refused rather than wrap round
        // into the range. An empty value is quoted as "".
        const QList<QPair<QByteArray, QString>> numbers = {
            {"lock_timeout_ms = junk", timeout + "\"junk\""},
            {"lock_timeout_ms =", timeout + "\"\""},
            {"lock_timeout_ms = -1", timeout + "\"-1\""},
            {"lock_timeout_ms = 60001", timeout + "\"60001\""},
            {"lock_timeout_ms = 5e3", timeout + "\"5e3\""},
            {"lock_timeout_ms = 99999999999999999999", timeout + "\"99999999999999999999\""},
            {"port = 0", port + "\"0\""},
            {"port = 65536", port + "\"65536\""},
            {"port = 0x1538", port + "\"0x1538\""},
            {"port = 5432 5433", port + "\"5432 5433\""},
        };
        for (const auto& [line, why] : numbers)
            QTest::addRow("%s", line.constData())
                << QByteArray(kGoodAlias + line + "\n") << "Line 4: " + why << QString();
    }
    void lines()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, problem);
        QFETCH(QString, database);
        QTemporaryDir dir;
        const QString file = dir.path() + "/engine.conf";
        writeFile(file, text);
        // Owner only: a file with a password line is refused for its mode before it is read.
        QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
        const EngineConfig config = EngineConfig::fromFiles({file});
        // An empty problem marks a row whose file must be used.
        if (problem.isEmpty()) {
            QCOMPARE(config.problems(), QStringList());
            QCOMPARE(config.alias("PERSEL").driver, QString("SQLITE"));
            // Only the first parameter is compared, as some rows add a port and a time-out to the
            // alias.
            QCOMPARE(config.alias("PERSEL").params.first(), "database=" + database);
        } else {
            QCOMPARE(config.problems(), QStringList{notUsed(file, ". " + problem)});
            QVERIFY(!config.hasAlias("PERSEL")); // nothing of the file is used
        }
    }

    // Files are merged entry by entry, not section by section: the second file gives only a
    // database, and the user from the first one stays.
    void perUserEntriesOverrideTheInstallation()
    {
        QTemporaryDir dir;
        writeFile(dir.path() + "/a.conf", kGoodAlias + "user = badge\n[ports]\nCOM1 = /dev/a\n");
        writeFile(dir.path() + "/b.conf", "[alias PERSEL]\ndatabase = /home/me/persel.db\n"
                                          "[ports]\nCOM1 = /dev/b\r\n");
        const EngineConfig config =
            EngineConfig::fromFiles({dir.path() + "/a.conf", dir.path() + "/b.conf"});
        QVERIFY(config.problems().isEmpty());
        // The parentheses keep the comma inside the braces from splitting the macro's arguments.
        QCOMPARE(config.alias("PERSEL").params,
                 (QStringList{"database=/home/me/persel.db", "user=badge"}));
        QCOMPARE(config.value("ports", "COM1"), QString("/dev/b"));
    }

    void passwordThatOthersCanReadIsRefused()
    {
        QTemporaryDir dir;
        const QString file = dir.path() + "/engine.conf";
        // Every line here is well formed, so the file's mode is the only reason to refuse it.
        writeFile(file, "[engine]\npassword = ABCD1234\n" + kGoodAlias);
        QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
        const EngineConfig config = EngineConfig::fromFiles({file});
        QCOMPARE(config.problems(),
                 QStringList{notUsed(file, ": it holds the table password but other users can "
                                           "read it; allow its owner alone to read it (chmod "
                                           "600 " +
                                               file + ")")});
        // The refusal covers the whole file, the alias without a password included.
        QVERIFY(!config.hasAlias("PERSEL"));
    }

    // A line whose name looks like a password, whatever its case and separators, is told by its
    // number alone; and a file holding one is refused for its mode before it is parsed.
    void passwordLikeLinesAreNeverQuoted_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("othersCanRead");
        // None of these lines has an =, so each would otherwise be quoted in the message, as
        // "driver SQLITE" is in lines_data().
        const QList<QByteArray> lines = {"password: S3cr3t!x",    "PassWord S3cr3t!x",
                                         "DB_PASS-WORD S3cr3t!x", "Pass Word:S3cr3t!x",
                                         "pwd S3cr3t!x",          "db.passwd\tS3cr3t!x"};
        for (const QByteArray& line : lines) {
            QTest::addRow("%s, owner only", line.constData()) << line << false;
            QTest::addRow("%s, readable by others", line.constData()) << line << true;
        }
    }
    void passwordLikeLinesAreNeverQuoted()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, othersCanRead);
        QTemporaryDir dir;
        const QString file = dir.path() + "/engine.conf";
        writeFile(file, kGoodAlias + "[engine]\n" + line.replace("\\t", "\t") + "\n");
        QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner |
                                        (othersCanRead ? QFile::ReadOther : QFile::Permissions()));
        const EngineConfig config = EngineConfig::fromFiles({file});
        // The mode is judged first: when others can read the file, the malformed line is not
        // reported at all.
        const QString why = othersCanRead
                                ? ": it holds the table password but other users can read it; "
                                  "allow its owner alone to read it (chmod 600 " +
                                      file + ")"
                                : ". Line 5: the line is not name = value (not shown: it may "
                                  "hold a password)";
        QCOMPARE(config.problems(), QStringList{notUsed(file, why)});
        QVERIFY(!config.problems().first().contains("S3cr3t"));
        QVERIFY(!config.hasAlias("PERSEL"));
    }

    // A run-time alias is checked like the file's.
    void runtimeAliasNumbersAreChecked()
    {
        QTemporaryDir dir;
        // Both variables point into an empty folder and are set before the session is made, so no
        // configuration of the machine running the test takes part.
        qputenv("BADGE_ENGINE_CONFIG", (dir.path() + "/none.conf").toUtf8());
        qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
        platform::Session session("TestSession");
        // The bad number is accepted here, outside the try block; the error is expected from Open.
        session.AddAlias("X", "SQLITE",
                         {"database=" + dir.path() + "/x.db", "lock_timeout_ms=junk"});
        platform::Database db(&session);
        db.setAliasName("X");
        try {
            db.Open();
            QFAIL("opened with a lock time-out that is not a number");
        } catch (const platform::EngineError& error) {
            // The wording is that of the file's check, with the alias named in place of a file and
            // line.
            QCOMPARE(error.message(),
                     QString("Alias X: lock_timeout_ms must be a whole number from 0 to 60000, "
                             "not \"junk\""));
        }
        // A failed Open must leave the database closed.
        QVERIFY(!db.Connected());
    }
};

// Runs on QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestEngineConfig)
#include "tst_engine_config.moc"
