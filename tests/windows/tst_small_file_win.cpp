// The small-file checks on Windows, run under wine: what a configuration or database path may
// lead to, and who may read a file that holds a password.
#include "platform/core/SmallFile.h"
#include "support/FileAccess.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <windows.h>

// All tests share one temporary folder, which lasts as long as the test object and is deleted with
// it. Files therefore stay from row to row, and each test uses its own file names or writes the
// same content again.
class TestSmallFileWin : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;

    // Returns the full path, or an empty string if opening or writing failed, which callers can
    // test with isEmpty(). The local QFile is closed on return, so its buffer is flushed and its
    // handle released before the code under test opens the path.
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
            return {};
        return path;
    }

private Q_SLOTS:
    void whatAPathLeadsTo_data()
    {
        // A path starting with two backslashes is used as it stands, and any other is placed below
        // the temporary folder. The state is stored as int, so both sides of the comparison are
        // cast to it.
        QTest::addColumn<QString>("path"); // relative to the test's folder, or a device
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("problem");
        QTest::newRow("a small file") << "small.conf" << int(platform::FileCheck::Usable) << "";
        QTest::newRow("missing") << "missing.conf" << int(platform::FileCheck::Missing) << "";
        QTest::newRow("below a missing folder")
            << "nowhere/missing.conf" << int(platform::FileCheck::Missing) << "";
        QTest::newRow("a folder") << "folder" << int(platform::FileCheck::Refused)
                                  << "it is a folder, not a file";
        // One byte over the limit: 1048576 + 1 = 1048577. The message pins the value of
        // kMaxSmallFileBytes too, so changing that constant means changing this row.
        QTest::newRow("too big") << "big.conf" << int(platform::FileCheck::Refused)
                                 << "it is 1048577 bytes long, larger than the 1 MB it may have";
        QTest::newRow("the NUL device") << "\\\\.\\NUL" << int(platform::FileCheck::Refused)
                                        << "it is a character device, not a regular file";
    }
    void whatAPathLeadsTo()
    {
        QFETCH(QString, path);
        QFETCH(int, state);
        QFETCH(QString, problem);
        QVERIFY(!write("small.conf", "[engine]\n").isEmpty());
        QVERIFY(!write("big.conf", QByteArray(platform::kMaxSmallFileBytes + 1, 'x')).isEmpty());
        QVERIFY(QDir(dir.path()).mkpath("folder"));
        const QString full = path.startsWith("\\\\") ? path : dir.filePath(path);
        const platform::SmallFile file = platform::readSmallFile(full);
        QCOMPARE(int(file.state), state);
        QCOMPARE(file.problem, problem);
        // Content is compared only for the usable row. The missing and refused rows are judged by
        // state and message.
        if (state == platform::FileCheck::Usable)
            QCOMPARE(file.bytes, QByteArray("[engine]\n"));
    }

    // A file another program opened without sharing it cannot be read now, and says so.
    void aFileHeldOpenWithoutSharing()
    {
        const QString path = write("held.conf", "[engine]\n");
        QVERIFY(!path.isEmpty());
        // The share mode of 0 makes Windows refuse every other open of the file until this handle
        // is closed, even one that only reads.
        const HANDLE held =
            CreateFileW(QDir::toNativeSeparators(path).toStdWString().c_str(), GENERIC_READ, 0,
                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        QVERIFY(held != INVALID_HANDLE_VALUE);
        const platform::SmallFile file = platform::readSmallFile(path);
        // Closed before the comparisons, because a failing QCOMPARE leaves the function at once
        // and would keep the file locked. The last check needs it closed as well: the same path
        // must be readable again once the holder lets go.
        CloseHandle(held);
        QCOMPARE(int(file.state), int(platform::FileCheck::Refused));
        QCOMPARE(file.problem, QString("another program holds it open"));
        QCOMPARE(int(platform::readSmallFile(path).state), int(platform::FileCheck::Usable));
    }

    // The access list decides, not the read-only flag.
    void ownerOnlyFollowsTheAccessList()
    {
        const QString path = write("password.conf", "[engine]\npassword = ABCD1234\n");
        QVERIFY(makeOwnerOnly(path));
        // The check result is taken once, while the file is still owner-only, and passed to both
        // calls below. The second call must nevertheless report the wider access, so
        // checkOwnerOnly has to look at the access list itself each time.
        const platform::FileCheck check = platform::checkRegularFile(path);
        QVERIFY(!platform::checkOwnerOnly(path, check).othersHaveAccess);
        QVERIFY(letOthersRead(path));
        const platform::SharedAccess shared = platform::checkOwnerOnly(path, check);
        QVERIFY(shared.othersHaveAccess);
        // The remedy is shown to a user, so it must name the file with backslashes, as Windows
        // tools expect.
        QVERIFY2(shared.remedy.contains(QDir::toNativeSeparators(path)), qPrintable(shared.remedy));
    }

    void aReadOnlyFileTakesNoWrite()
    {
        const QString path = write("data.db", "x");
        QCOMPARE(platform::checkWriteRoom(path), platform::WriteRoom::Writable);
        QVERIFY(SetFileAttributesW(QDir::toNativeSeparators(path).toStdWString().c_str(),
                                   FILE_ATTRIBUTE_READONLY));
        QCOMPARE(platform::checkWriteRoom(path), platform::WriteRoom::ReadOnly);
        // Clears the flag again, since Windows does not delete a file marked read-only and the
        // temporary folder has to be removed at the end.
        SetFileAttributesW(QDir::toNativeSeparators(path).toStdWString().c_str(),
                           FILE_ATTRIBUTE_NORMAL);
    }
};

QTEST_GUILESS_MAIN(TestSmallFileWin)
#include "tst_small_file_win.moc"
