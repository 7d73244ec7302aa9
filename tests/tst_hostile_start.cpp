// The real program started on files that could block it or make it read without end: it must
// come to wait in its event loop (its error box) without having opened them, and stay small.
#include "support/HostileFile.h"
#include "support/TestDatabase.h"

#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <sys/resource.h>

namespace
{

QByteArray procFile(qint64 pid, const char* name)
{
    QFile f(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Waiting in poll is waiting for events: the program has come to an event loop.
bool waitsInPoll(qint64 pid)
{
    const QByteArray wchan = procFile(pid, "wchan");
    if (wchan.contains("poll"))
        return true;
    if (!wchan.isEmpty() && wchan != "0")
        return false;
    // Without kernel symbols: the system call it is in (x86-64 poll, ppoll).
    const QByteArray call = procFile(pid, "syscall").split(' ').value(0);
    return call == "7" || call == "271";
}

qint64 cpuTicks(qint64 pid)
{
    // Fields after the command's closing parenthesis; utime and stime are the 12th and 13th.
    const QByteArray stat = procFile(pid, "stat");
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 12 ? fields.at(11).toLongLong() + fields.at(12).toLongLong() : -1;
}

// The most memory the program ever held: a read without end shows even after it was freed.
qint64 peakResidentKiB(qint64 pid)
{
    for (const QByteArray& line : procFile(pid, "status").split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// The files the program holds open, as their descriptors lead.
QStringList openFiles(qint64 pid)
{
    QStringList files;
    const QString fdDir = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QString& fd : QDir(fdDir).entryList(QDir::NoDotAndDotDot | QDir::AllEntries))
        files << QFile::symLinkTarget(fdDir + '/' + fd);
    return files;
}

} // namespace

class TestHostileStart : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void comesToItsEventLoopWithoutReadingThem_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("kind");
        for (const QString where : {"engine configuration", "per-user engine configuration",
                                    "settings file", "database file"}) {
            for (const QString kind : {"fifo", "device", "link to a device"}) {
                if (kind == "device" && where != "engine configuration")
                    continue; // only the installation file's path is given whole
                QTest::addRow("%s: %s", qPrintable(where), qPrintable(kind)) << where << kind;
            }
        }
    }
    void comesToItsEventLoopWithoutReadingThem()
    {
        QFETCH(QString, where);
        QFETCH(QString, kind);
        TestDatabase db; // a database the program can open, so that it reads its settings
        QTemporaryDir home;
        const QString userConfig = home.path() + "/badge-registration/engine.conf";
        const QString settings = home.path() + "/registry/Software/VANTREL/TOMLIX.reg";
        QDir().mkpath(QFileInfo(userConfig).absolutePath());
        QDir().mkpath(QFileInfo(settings).absolutePath());
        QString installation = db.configFile();
        HostileFile bad;
        if (where == "engine configuration") {
            bad = makeHostileFile(home.path() + "/engine.conf", kind);
            installation = bad.path;
        } else if (where == "per-user engine configuration") {
            bad = makeHostileFile(userConfig, kind);
        } else if (where == "settings file") {
            bad = makeHostileFile(settings, kind);
        } else {
            bad = makeHostileFile(home.path() + "/persel.db", kind);
            db.writeConfig("", false, {});
            QFile conf(db.configFile());
            QVERIFY(conf.open(QIODevice::Append));
            conf.write(("[alias PERSEL]\ndriver = SQLITE\ndatabase = " + bad.path + "\n").toUtf8());
        }

        QProcess badge;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("BADGE_ENGINE_CONFIG", installation);
        env.insert("XDG_CONFIG_HOME", home.path());
        badge.setProcessEnvironment(env);
        badge.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Should it read without end after all, it fails here rather than take the machine.
        badge.setChildProcessModifier([] {
            const rlimit limit{rlim_t(1) << 30, rlim_t(1) << 30};
            ::setrlimit(RLIMIT_AS, &limit);
        });
        badge.start(BADGE_PROGRAM, {});
        QVERIFY(badge.waitForStarted());
        const qint64 pid = badge.processId();
        const auto cleanup = qScopeGuard([&] {
            badge.kill();
            badge.waitForFinished();
        });

        // In poll twice in a row without using the processor in between.
        qint64 ticks = -2;
        const auto settled = [&] {
            const qint64 now = waitsInPoll(pid) ? cpuTicks(pid) : -1;
            const bool same = now >= 0 && now == ticks;
            ticks = now;
            return same;
        };
        QTRY_VERIFY_WITH_TIMEOUT(badge.state() == QProcess::Running && settled(), 30000);

        const QString target = kind == "fifo" ? bad.path : QStringLiteral("/dev/zero");
        QVERIFY2(!openFiles(pid).contains(target), qPrintable(openFiles(pid).join(' ')));
        if (kind == "fifo") {
            // A reader on the pipe, even one waiting in open(), would let this open succeed.
            const int fd = ::open(QFile::encodeName(bad.path).constData(), O_WRONLY | O_NONBLOCK);
            const int error = errno;
            if (fd >= 0)
                ::close(fd);
            QCOMPARE(fd, -1);
            QCOMPARE(error, ENXIO);
        }
        const qint64 peak = peakResidentKiB(pid);
        QVERIFY2(peak > 0 && peak < 200 * 1024, qPrintable(QString::number(peak) + " KiB"));
    }
};

QTEST_GUILESS_MAIN(TestHostileStart)
#include "tst_hostile_start.moc"
