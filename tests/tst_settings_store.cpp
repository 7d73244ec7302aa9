// The per-user settings store: keys as files, typed values, atomic writes.
#include "settings/Registry.h"
#include "settings/SettingsError.h"
#include "support/SettingsHome.h"

#include <QTest>

using platform::Registry;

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
        QVERIFY(!reg.OpenKey(key, false));
        reg.CreateKey(key);
        reg.CreateKey(key); // an existing key is left alone
        QVERIFY(reg.KeyExists(key));
        QVERIFY(reg.OpenKey(key, false));
        QCOMPARE(reg.ReadString("COMPORT"), QString());
        QVERIFY(home.keyFile().startsWith(home.dir.path() + "/registry/Software/VANTREL/"));
    }

    void readsTextValues_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << QByteArray("COMPORT=sz:COM1\n") << "COM1";
        QTest::newRow("expandable") << QByteArray("COMPORT=expand_sz:COM2\n") << "COM2";
        QTest::newRow("name in other case") << QByteArray("comport=sz:COM3\n") << "COM3";
        QTest::newRow("up to the first NUL") << QByteArray("COMPORT=sz:CO\\0M4\n") << "CO";
        QTest::newRow("blanks kept") << QByteArray("COMPORT=sz: NONE \n") << " NONE ";
        QTest::newRow("comment lines") << QByteArray("; hand edited\nCOMPORT=sz:NONE\n") << "NONE";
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
        QVERIFY_THROWS_EXCEPTION(platform::SettingsError, reg.ReadString("LANGUAGE"));
    }

    void writeReplacesOneValueAndKeepsTheRest()
    {
        SettingsHome home;
        home.write("; mine\nLANGUAGE=sz:ENGLISH\nCOMPORT=sz:COM1\n");
        Registry reg;
        QVERIFY(reg.OpenKey(key, false));
        reg.WriteString("COMPORT", "NONE");
        reg.WriteString("OTHER", "a\\b\nc");
        QCOMPARE(home.read(),
                 QByteArray("; mine\nLANGUAGE=sz:ENGLISH\nCOMPORT=sz:NONE\nOTHER=sz:a\\\\b\\nc\n"));
        QCOMPARE(reg.ReadString("OTHER"), QString("a\\b\nc"));
        // Nothing but the file itself is left in the folder: the write replaced it whole.
        QCOMPARE(QDir(QFileInfo(home.keyFile()).absolutePath()).entryList(QDir::Files),
                 QStringList{"TOMLIX.reg"});
    }

    void unusableKeysAreRefused()
    {
        SettingsHome home;
        Registry reg;
        QVERIFY_THROWS_EXCEPTION(platform::SettingsError, reg.KeyExists("\\Software\\..\\..\\etc"));
        // A folder where the key file belongs: the key cannot be opened.
        QDir().mkpath(home.keyFile());
        QVERIFY(!reg.KeyExists(key));
        QVERIFY(!reg.OpenKey(key, false));
        QVERIFY_THROWS_EXCEPTION(platform::SettingsError, reg.CreateKey(key));
        QVERIFY_THROWS_EXCEPTION(platform::SettingsError, reg.ReadString("COMPORT"));
    }
};

QTEST_GUILESS_MAIN(TestSettingsStore)
#include "tst_settings_store.moc"
