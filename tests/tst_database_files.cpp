// SQLite database files that a user can meet: not a database, empty, not a file at all,
// unreadable, read-only, locked by another program, on a full disk. Each gives a message that
// names the file, and a card write that fails leaves nothing half-written.
#include "platform/db/EngineError.h"
#include "support/DataModuleFixture.h"
#include "support/HostileFile.h"

#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTest>

#include <cstring>
#include <sys/mount.h>

namespace
{

// The alias PERSEL on the given file; the file holds no password, so anyone may read it.
void pointAliasAt(const TestDatabase& db, const QString& file)
{
    QFile out(db.configFile());
    QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(("[alias PERSEL]\ndriver = SQLITE\ndatabase = " + file + "\nlock_timeout_ms = 200\n")
                  .toUtf8());
    out.close();
    out.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
}

// A small disk of its own, when this process may mount one.
class Tmpfs
{
public:
    explicit Tmpfs(int kib)
    {
        const QByteArray options = "size=" + QByteArray::number(kib) + "k";
        if (::mount("tmpfs", QFile::encodeName(m_dir.path()).constData(), "tmpfs", 0,
                    options.constData()) == 0)
            m_mounted = true;
        else
            m_why = QStringLiteral("cannot mount a small disk: ") + std::strerror(errno);
    }
    ~Tmpfs()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
    }
    Tmpfs(const Tmpfs&) = delete;
    Tmpfs& operator=(const Tmpfs&) = delete;

    QString path() const { return m_dir.path(); }
    const QString& whyNot() const { return m_why; }
    bool remount(bool readOnly)
    {
        return ::mount(nullptr, QFile::encodeName(m_dir.path()).constData(), nullptr,
                       MS_REMOUNT | (readOnly ? MS_RDONLY : 0), nullptr) == 0;
    }
    // Takes every byte left on the disk but the given number.
    void fill(qint64 leave = 0)
    {
        QFile filler(path() + "/filler");
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        filler.close();
        QVERIFY(filler.resize(QFileInfo(filler).size() / 4096 * 4096 - leave));
    }
    void unfill() { QFile::remove(path() + "/filler"); }

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
    QString m_why;
};

// The sqlite3 program holding an exclusive lock on a database file until destroyed.
class OtherProgramLock
{
public:
    bool take(const QString& file)
    {
        m_program.start("sqlite3", {file});
        if (!m_program.waitForStarted())
            return false;
        m_program.write("BEGIN EXCLUSIVE;\n.print locked\n");
        QDeadlineTimer deadline(20000);
        while (!m_output.contains("locked") && !deadline.hasExpired()) {
            m_program.waitForReadyRead(int(deadline.remainingTime()));
            m_output += m_program.readAllStandardOutput();
        }
        return m_output.contains("locked");
    }
    void release()
    {
        if (m_program.state() == QProcess::NotRunning)
            return;
        m_program.write("ROLLBACK;\n.quit\n");
        m_program.closeWriteChannel();
        m_program.waitForFinished();
    }
    ~OtherProgramLock() { release(); }

private:
    QProcess m_program;
    QByteArray m_output;
};

// The card rows of a staff member as stored in the file, read apart from the program.
QStringList rowsIn(const QString& file, int staffId)
{
    QStringList rows;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "check");
        db.setDatabaseName(file);
        db.setConnectOptions("QSQLITE_OPEN_READONLY");
        if (db.open()) {
            QSqlQuery q(db);
            q.prepare("SELECT WrkCrdCD || '|' || TranType || '|' || COALESCE(DtCrdTrm, '') "
                      "FROM Swrkcrdd WHERE EmplyID = ? ORDER BY rowid");
            q.addBindValue(staffId);
            q.exec();
            while (q.next())
                rows << q.value(0).toString();
        }
    }
    QSqlDatabase::removeDatabase("check");
    return rows;
}

QString busy(const QString& file)
{
    return "The database is busy: another desk or program holds a lock on the database file \"" +
           file + "\". Nothing was written; please try again. (database is locked)";
}

} // namespace

class TestDatabaseFiles : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void openingNamesTheFileAndItsProblem_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message"); // %1: the file
        QTest::newRow("text file") << "text"
                                   << "The file \"%1\" is not a SQLite database.";
        QTest::newRow("a few bytes") << "bytes"
                                     << "The file \"%1\" is not a SQLite database.";
        QTest::newRow("empty file")
            << "empty"
            << "Table does not exist: Semployd.db in the database file \"%1\" (an empty file, "
               "which holds no tables)";
        QTest::newRow("missing") << "missing"
                                 << "The database file \"%1\" of alias Badge does not exist";
        QTest::newRow("locked by another program") << "locked" << busy("%1");
        for (const QString& kind : hostileKinds()) {
            if (kind != "huge") // a database has no size limit
                QTest::addRow("%s", qPrintable(kind))
                    << kind << "The database file \"%1\" of alias Badge cannot be used: %2.";
        }
    }
    void openingNamesTheFileAndItsProblem()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        DataModuleFixture f;
        openToOthers(f.db.folder());
        QString file = f.db.folder() + "/other.db";
        QFile out(file);
        if (kind == "text") {
            QVERIFY(out.open(QIODevice::WriteOnly));
            for (int i = 0; i < 100; ++i)
                out.write("EmplyID;EmplyCD;MainName\n1;1001;Chan Tai Man\n");
        } else if (kind == "bytes") {
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write("PK\x03\x04");
        } else if (kind == "empty") {
            QVERIFY(out.open(QIODevice::WriteOnly));
        } else if (kind == "locked" || kind == "missing") {
            file = f.db.sqliteFile();
            if (kind == "missing")
                QVERIFY(QFile::remove(file));
        } else if (kind == "unreadable") {
            QVERIFY(QFile::copy(f.db.sqliteFile(), file) && QFile::setPermissions(file, {}));
            message = message.arg("%1", "it cannot be read (Permission denied)");
        } else {
            const HostileFile bad = makeHostileFile(file, kind);
            file = bad.path;
            message = message.arg("%1", bad.problem);
        }
        out.close();
        pointAliasAt(f.db, file);

        OtherProgramLock lock;
        if (kind == "locked" && !lock.take(file))
            QSKIP("the sqlite3 program could not lock the file");
        AsOrdinaryUser user;
        if (kind == "unreadable" && !user.whyNot().isEmpty())
            QSKIP(qPrintable(user.whyNot()));
        f.open();
        QCOMPARE(f.errors, QStringList{message.arg(file)});
        QVERIFY(!f.dm->tbSEmploy.Active());
        QCOMPARE(f.endRequests, 0);
        if (kind == "missing")
            QVERIFY(!QFile::exists(file));
    }

    // On POSIX a process's locks on a file go with any descriptor of it that the process closes:
    // a read that another connection of this program holds keeps the file from other programs'
    // writes while the data module opens the same file.
    void openingLeavesOtherConnectionsLocked()
    {
        if (QStandardPaths::findExecutable("sqlite3").isEmpty())
            QSKIP("the sqlite3 program is not installed");
        DataModuleFixture f;
        const QString file = f.db.sqliteFile();
        QByteArray said;
        {
            QSqlDatabase reader = QSqlDatabase::addDatabase("QSQLITE", "reader");
            reader.setDatabaseName(file);
            QVERIFY(reader.open());
            QSqlQuery hold(reader);
            QVERIFY(hold.exec("BEGIN"));
            QVERIFY(hold.exec("SELECT count(*) FROM Semployd") && hold.next());
            f.open();
            QVERIFY2(f.errors.isEmpty(), qPrintable(f.errors.join('\n')));
            QProcess other;
            other.start("sqlite3", {file, "BEGIN EXCLUSIVE; SELECT 'taken'; ROLLBACK;"});
            QVERIFY(other.waitForFinished(20000));
            said = other.readAllStandardOutput() + other.readAllStandardError();
            hold.finish();
            QVERIFY(hold.exec("COMMIT"));
        }
        QSqlDatabase::removeDatabase("reader");
        QVERIFY2(!said.contains("taken") && said.contains("locked"), said.constData());
    }

    // Staff 1003 holds a permanent and a temporary card: a new card ends the permanent one
    // and adds itself, two writes that go through whole or not at all.
    void cardWriteFailsWhole_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message"); // %1: the file; empty: the swap reports failure
        const QString readOnly = "The database file \"%1\" cannot be written: it, its folder or "
                                 "its disk is read-only. Nothing was written.";
        QTest::newRow("read-only disk") << "read-only disk" << readOnly;
        QTest::newRow("read-only file") << "read-only file" << readOnly;
        QTest::newRow("locked by another program") << "locked" << busy("%1");
        QTest::newRow("full disk")
            << "full disk"
            << "The database file \"%1\" cannot grow: its disk is full. Nothing was written.";
        QTest::newRow("nearly full disk") << "nearly full disk" << QString();
        QTest::newRow("size limit of the file") << "page limit" << QString();
    }
    void cardWriteFailsWhole()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        DataModuleFixture f;
        const bool onOwnDisk = kind.endsWith("disk");
        Tmpfs disk(512);
        QString file = f.db.sqliteFile();
        if (onOwnDisk) {
            if (!disk.whyNot().isEmpty())
                QSKIP(qPrintable(disk.whyNot() + " (the page-limit and read-only file rows "
                                                 "cover the same faults)"));
            file = disk.path() + "/persel.db";
            QVERIFY(QFile::copy(f.db.sqliteFile(), file));
        }
        pointAliasAt(f.db, file);
        if (kind == "read-only disk")
            QVERIFY(disk.remount(true));
        if (kind == "full disk")
            disk.fill();
        if (kind == "nearly full disk")
            disk.fill(4096); // room for the start of a journal, not for a page in it
        const bool byPermissions = kind == "read-only file" && ::geteuid() != 0;
        if (byPermissions)
            QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadOther));
        f.open();
        QVERIFY2(f.errors.isEmpty(), qPrintable(f.errors.join('\n')));
        QVERIFY(f.dm->LocateStaff("1003"));
        QStringList before = rowsIn(file, 3);
        QCOMPARE(before.size(), 2);

        // Root writes whatever the permissions say: the connection is made read-only instead.
        if (kind == "read-only file" && !byPermissions)
            f.dm->BadgeDB.execute("PRAGMA query_only = ON", {});
        OtherProgramLock lock;
        if (kind == "locked" && !lock.take(file))
            QSKIP("the sqlite3 program could not lock the file");
        if (kind == "page limit") // no bigger than it is (a smaller limit is raised to that)
            f.dm->BadgeDB.selectValue("PRAGMA max_page_count = 1", {});
        // Until the file cannot take more: at once, or after some cards for the page limit.
        QString shown;
        int result = 0;
        for (int card = 0; card < 2000 && shown.isEmpty() && result <= 0; ++card) {
            if (kind == "page limit")
                before = rowsIn(file, 3);
            try {
                result = f.dm->ReplaceCard(QString::number(20000000 + card));
            } catch (const platform::EngineError& error) {
                shown = error.message();
            }
            if (kind != "page limit")
                break;
        }
        lock.release(); // the rows can be read again
        if (message.isEmpty())
            QCOMPARE(result, int(BadgeCode::SwapFailed));
        else
            QCOMPARE(shown, message.arg(file));
        QCOMPARE(rowsIn(file, 3), before);
        QVERIFY(!f.dm->BadgeDB.InTransaction());

        if (kind == "full disk") {
            // Where the engine's own message is not turned into a result code, it says so.
            try {
                f.dm->BadgeDB.execute(
                    "INSERT INTO Swrkcrdd (EmplyID, WrkCrdCD, TranType, DtCrdCrt) "
                    "SELECT EmplyID, WrkCrdCD || 'x', TranType, DtCrdCrt "
                    "FROM Swrkcrdd",
                    {});
                QFAIL("the insert went through a full disk");
            } catch (const platform::EngineError& error) {
                QCOMPARE(error.message(),
                         QString("The database file \"%1\" cannot grow: its disk is full. "
                                 "Nothing was written.")
                             .arg(file));
            }
            QCOMPARE(rowsIn(file, 3), before);
        }

        // The program goes on once the file can be written again; a file that SQLite opened
        // read-only stays so until it is opened again.
        if (kind == "read-only disk" || byPermissions)
            return;
        if (kind == "read-only file")
            f.dm->BadgeDB.execute("PRAGMA query_only = OFF", {});
        if (kind.endsWith("full disk"))
            disk.unfill();
        if (kind == "page limit")
            f.dm->BadgeDB.selectValue("PRAGMA max_page_count = 1073741823", {});
        QCOMPARE(f.dm->ReplaceCard("39999999"), 0);
        const QStringList after = rowsIn(file, 3);
        QCOMPARE(after.size(), before.size() + 1);
        QVERIFY2(after.constLast().startsWith("39999999|"), qPrintable(after.join(' ')));
    }
};

QTEST_GUILESS_MAIN(TestDatabaseFiles)
#include "tst_database_files.moc"
