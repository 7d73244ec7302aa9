// The per-user settings store: keys as files, typed values, atomic writes.
#include "platform/settings/Registry.h"
#include "platform/settings/SettingsError.h"
#include "support/HostileFile.h"
#include "support/SettingsHome.h"

#include <QTest>

#include <functional>

using platform::Registry;

// Writes key files byte by byte into a temporary settings home, runs Registry over them, and
// checks both the typed result and the bytes left on disk. Each slot creates its SettingsHome
// before its Registry, then opens the key before reading or writing values. The slots ending in
// _data supply rows that the slot of the same name fetches, so one body covers many file contents.
// Reading passes over lines it cannot parse, while a wrong type or an unusable file raises
// SettingsError.
class TestSettingsStore : public QObject
{
    Q_OBJECT
    const QString key = "\\Software\\VANTREL\\TOMLIX";
private Q_SLOTS:
    void missingKeyAndCreation()
    {
        SettingsHome home;
        Registry reg;
        QVERIFY(!reg.KeyExists(key));
        // A missing key is an ordinary false here, not an exception; SettingsError is kept for
        // keys that cannot be used.
        QVERIFY(!reg.OpenKey(key, false));
        reg.CreateKey(key);
        reg.CreateKey(key); // an existing key is left alone
        QVERIFY(reg.KeyExists(key));
        QVERIFY(reg.OpenKey(key, false));
        // A value that is absent from an open key reads as an empty string. QCOMPARE treats null
        // and empty QString as equal, so callers should not rely on either one.
        QCOMPARE(reg.ReadString("COMPORT"), QString());
        // The backslashes of the key become folders below registry, and the last part names the
        // file: TOMLIX ends up as TOMLIX.reg in Software/VANTREL.
        QVERIFY(home.keyFile().startsWith(home.dir.path() + "/registry/Software/VANTREL/"));
    }

    void readsTextValues_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << QByteArray("COMPORT=sz:COM1\n") << "COM1";
        QTest::newRow("expandable") << QByteArray("COMPORT=expand_sz:COM2\n") << "COM2";
        QTest::newRow("name in other case") << QByteArray("comport=sz:COM3\n") << "COM3";
        // The C++ literal puts a backslash and a zero into the file, not a NUL byte. Reading
        // decodes that escape to NUL and ends the text there, so CO\0M4 gives CO.
        QTest::newRow("up to the first NUL") << QByteArray("COMPORT=sz:CO\\0M4\n") << "CO";
        QTest::newRow("blanks kept") << QByteArray("COMPORT=sz: NONE \n") << " NONE ";
        QTest::newRow("comment lines") << QByteArray("; hand edited\nCOMPORT=sz:NONE\n") << "NONE";
        QTest::newRow("Windows line ends")
            << QByteArray("LANGUAGE=sz:TRADITIONAL CHINESE\r\nCOMPORT=sz:COM1\r\n") << "COM1";
        QTest::newRow("no line end at the end")
            << QByteArray("X=sz:1\r\nCOMPORT=sz:COM2") << "COM2";
        // The literal is split after the mark because a hex escape takes every hex digit that
        // follows, and the C of COMPORT is one.
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF"
                                                       "COMPORT=sz:COM3\r\n")
                                         << "COM3";
        // COMPORT=COM9 has the right name but no type, so it does not count as the first match and
        // COM4 is still found. The NUL is appended separately because a QByteArray built from a
        // plain literal stops at the first NUL.
        QTest::newRow("binary and broken lines are passed over")
            << QByteArray("\x01\xff\xfe\nCOMPORT\nCOMPORT=COM9\nCOMPORT=sz:COM4\n") + '\0' + "\n"
            << "COM4";
        QTest::newRow("the first of two")
            << QByteArray("COMPORT=sz:COM1\ncomport=sz:COM2\n") << "COM1";
    }
    void readsTextValues()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, expected);
        SettingsHome home;
        home.write(file);
        Registry reg;
        QVERIFY(reg.OpenKey(key, false));
        QCOMPARE(reg.ReadString("COMPORT"), expected);
    }

    void valueOfAnotherTypeIsAnError()
    {
        SettingsHome home;
        home.write("LANGUAGE=dword:00000001\n");
        Registry reg;
        QVERIFY(reg.OpenKey(key, false));
        // Opening the key succeeds in spite of the dword; the type is checked only when the value
        // is read as text.
        QVERIFY_THROWS_EXCEPTION(platform::SettingsError, reg.ReadString("LANGUAGE"));
    }

    void writeReplacesOneValueAndKeepsTheRest()
    {
        SettingsHome home;
        home.write("; mine\nLANGUAGE=sz:ENGLISH\nCOMPORT=sz:COM1\n");
        Registry reg;
        QVERIFY(reg.OpenKey(key, false));
        // An existing name is rewritten on its own line, while the new name OTHER goes to the end
        // of the file.
        reg.WriteString("COMPORT", "NONE");
        // The value holds a real backslash and a real newline. Both are escaped in the file, since
        // a raw newline would split the value over two lines.
        reg.WriteString("OTHER", "a\\b\nc");
        QCOMPARE(home.read(),
                 QByteArray("; mine\nLANGUAGE=sz:ENGLISH\nCOMPORT=sz:NONE\nOTHER=sz:a\\\\b\\nc\n"));
        QCOMPARE(reg.ReadString("OTHER"), QString("a\\b\nc"));
        // Nothing but the file itself is left in the folder: the write replaced it whole.
        QCOMPARE(QDir(QFileInfo(home.keyFile()).absolutePath()).entryList(QDir::Files),
                 QStringList{"TOMLIX.reg"});
    }

    // Every byte of a line that is not the one written stays as it was, and so does the
    // file's line end.
    void writeKeepsEveryOtherByte_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("Windows line ends")
            << QByteArray("LANGUAGE=sz:ENGLISH\r\nCOMPORT=sz:COM1\r\n")
            << QByteArray("LANGUAGE=sz:ENGLISH\r\nCOMPORT=sz:COM2\r\n");
        QTest::newRow("added with the file's line end")
            << QByteArray("LANGUAGE=sz:ENGLISH\r\n")
            << QByteArray("LANGUAGE=sz:ENGLISH\r\nCOMPORT=sz:COM2\r\n");
        // The unfinished last line must first get the file's CRLF, otherwise the new value would
        // be glued to it as B=sz:2COMPORT=sz:COM2.
        QTest::newRow("added after a last line without an end")
            << QByteArray("A=sz:1\r\nB=sz:2")
            << QByteArray("A=sz:1\r\nB=sz:2\r\nCOMPORT=sz:COM2\r\n");
        // These bytes are not valid UTF-8, so a write that decoded the whole file and encoded it
        // again would change them.
        QTest::newRow("Big5 value kept")
            << QByteArray("LANGUAGE=sz:\xA4\xA4\xA4\xE5\nCOMPORT=sz:COM1\n")
            << QByteArray("LANGUAGE=sz:\xA4\xA4\xA4\xE5\nCOMPORT=sz:COM2\n");
        QTest::newRow("binary, broken and blank lines kept")
            << QByteArray("\x01\xff junk\nno equals\n; note\r\nCOMPORT=sz:COM1\n\n\n") + '\0'
            << QByteArray("\x01\xff junk\nno equals\n; note\r\nCOMPORT=sz:COM2\n\n\n") + '\0';
        // The rewritten line keeps its own CRLF, although the lines around it end in LF.
        QTest::newRow("a line keeps its own end")
            << QByteArray("X=sz:1\nCOMPORT=sz:COM1\r\nY=sz:2\n")
            << QByteArray("X=sz:1\nCOMPORT=sz:COM2\r\nY=sz:2\n");
        // Reading takes the first of two equal names, so the write updates that one and drops the
        // later duplicate, line end included.
        QTest::newRow("later ones of the same name go")
            << QByteArray("COMPORT=sz:COM1\nX=sz:y\ncomport=sz:COM3\n")
            << QByteArray("COMPORT=sz:COM2\nX=sz:y\n");
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF"
                                                       "COMPORT=sz:COM1\r\n")
                                         << QByteArray("\xEF\xBB\xBF"
                                                       "COMPORT=sz:COM2\r\n");
        // With no line to copy an ending from, the new line gets a plain LF.
        QTest::newRow("empty file") << QByteArray() << QByteArray("COMPORT=sz:COM2\n");
    }
    void writeKeepsEveryOtherByte()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        SettingsHome home;
        home.write(before);
        Registry reg;
        QVERIFY(reg.OpenKey(key, false));
        reg.WriteString("COMPORT", "COM2");
        QCOMPARE(home.read(), after);
        QCOMPARE(reg.ReadString("COMPORT"), QString("COM2"));
    }

    // A key file kept elsewhere through a link stays a link; the write goes to its target.
    void writeThroughALink()
    {
        SettingsHome home;
        const QString target = home.dir.path() + "/kept.reg";
        QFile f(target);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("LANGUAGE=sz:ENGLISH\n");
        f.close();
        // The link is made by hand before any CreateKey, so its folder must exist first.
        QDir().mkpath(QFileInfo(home.keyFile()).absolutePath());
        QVERIFY(QFile::link(target, home.keyFile()));
        Registry reg;
        QVERIFY(reg.OpenKey(key, false));
        reg.WriteString("COMPORT", "COM1");
        // Renaming a new file over the link's path would leave a regular file there, and the link
        // target would then be empty.
        QCOMPARE(QFileInfo(home.keyFile()).symLinkTarget(), target);
        QCOMPARE(home.read(), QByteArray("LANGUAGE=sz:ENGLISH\nCOMPORT=sz:COM1\n"));
    }

    void hostileKeyFilesAreNamed_data()
    {
        QTest::addColumn<QString>("kind");
        for (const QString& kind : hostileKinds()) {
            if (kind != "device") // the key file's path is fixed
                QTest::addRow("%s", qPrintable(kind)) << kind;
        }
    }
    void hostileKeyFilesAreNamed()
    {
        QFETCH(QString, kind);
        SettingsHome home;
        QDir().mkpath(QFileInfo(home.keyFile()).absolutePath());
        // Goes from the key's folder up to the home folder itself and stops at its parent, whose
        // path no longer starts with the home path.
        for (QString folder = QFileInfo(home.keyFile()).absolutePath();
             folder.startsWith(home.dir.path()); folder = QFileInfo(folder).absolutePath())
            openToOthers(folder);
        const HostileFile bad = makeHostileFile(home.keyFile(), kind);
        // lstat looks at the entry itself without following a link or opening it, so taking the
        // state cannot block on a pipe.
        const auto state = [&] {
            struct stat st {
            };
            ::lstat(QFile::encodeName(bad.path).constData(), &st);
            return QStringList{QString::number(st.st_mode), QString::number(st.st_size),
                               QString::number(st.st_mtim.tv_nsec)};
        };
        const QStringList before = state();
        const QString message =
            "The settings file " + bad.path + " cannot be used: " + bad.problem + ".";
        AsOrdinaryUser user;
        if (kind == "unreadable" && !user.whyNot().isEmpty())
            QSKIP(qPrintable(user.whyNot()));
        Registry reg;
        // QFAIL and QCOMPARE return from this lambda only: a failure is recorded, but the steps
        // after it still run.
        const auto expectError = [&](const std::function<void()>& step) {
            try {
                step();
                QFAIL("no error");
            } catch (const platform::SettingsError& error) {
                QCOMPARE(error.message(), message);
            }
        };
        expectError([&] { reg.KeyExists(key); });
        expectError([&] { reg.OpenKey(key, false); });
        if (kind == "huge" || kind == "unreadable")
            reg.CreateKey(key); // the key file is there and left alone
        else
            expectError([&] { reg.CreateKey(key); });
        QCOMPARE(state(), before); // nothing was put in its place
    }

    void unusableKeysAreRefused()
    {
        SettingsHome home;
        Registry reg;
        // Taken literally, the two parent steps would lead from registry/Software out of the
        // registry folder, so the key is refused instead of being reported as missing.
        QVERIFY_THROWS_EXCEPTION(platform::SettingsError, reg.KeyExists("\\Software\\..\\..\\etc"));
        // No key has been opened on this Registry, so reading is an error and not an empty value.
        QVERIFY_THROWS_EXCEPTION(platform::SettingsError, reg.ReadString("COMPORT"));
    }
};

QTEST_GUILESS_MAIN(TestSettingsStore)
#include "tst_settings_store.moc"
