// The settings store on Windows is the registry of the current user. Run under wine, against
// the registry of a throw-away prefix; values are also written and read with the bare registry
// calls, as another program (or regedit) would.
#include "platform/settings/Registry.h"
#include "platform/settings/SettingsError.h"

#include <QTest>

#include <windows.h>

namespace
{

// The leading backslash belongs to the path form passed to platform::Registry, while the bare
// calls take the same path without it. Both constants must name one key, or the raw checks would
// look at a different place from the one the store wrote to.
const QString kKey = QStringLiteral("\\Software\\VANTREL\\TOMLIX-test");
const wchar_t* const kSubKey = L"Software\\VANTREL\\TOMLIX-test";

// RegDeleteTreeW takes the key with its values and subkeys. On a missing key it only returns an
// error, which is ignored, so this can run before a test has created anything.
void dropKey()
{
    RegDeleteTreeW(HKEY_CURRENT_USER, kSubKey);
}

// A value as another program leaves it: type and bytes as given.
void putRaw(const wchar_t* name, DWORD type, const QByteArray& bytes)
{
    HKEY key = nullptr;
    QCOMPARE(RegCreateKeyExW(HKEY_CURRENT_USER, kSubKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                             &key, nullptr),
             ERROR_SUCCESS);
    // The length is the exact byte count of the array. A text without its terminator, or no bytes
    // at all, is therefore stored just so and not completed on the way in.
    QCOMPARE(RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(bytes.constData()),
                            DWORD(bytes.size())),
             ERROR_SUCCESS);
    RegCloseKey(key);
}

// Gives the bytes of a REG_SZ value, two for each UTF-16 unit. "COM4" becomes 8 bytes, or 10 with
// the terminator. The length comes from size(), so a NUL inside the text does not cut it short.
QByteArray utf16(const QString& text, bool terminated = true)
{
    QByteArray bytes(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    if (terminated)
        bytes.append(2, '\0');
    return bytes;
}

} // namespace

class TestSettingsRegistryWin : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls init and cleanup around each data row as well as each plain test, so no row
    // sees a value left by the one before.
    void init() { dropKey(); }
    void cleanup() { dropKey(); }

    void aMissingKeyIsNotCreatedByLookingAtIt()
    {
        platform::Registry registry;
        QVERIFY(!registry.KeyExists(kKey));
        QVERIFY(!registry.OpenKey(kKey, false));
        // The bare open comes after both calls of the class. It would succeed if KeyExists, or
        // OpenKey with false, had created the key as a side effect.
        HKEY key = nullptr;
        QCOMPARE(RegOpenKeyExW(HKEY_CURRENT_USER, kSubKey, 0, KEY_READ, &key),
                 ERROR_FILE_NOT_FOUND);
        // No key was opened, so the read must throw here. With an open key, a missing name gives
        // an empty string instead.
        QVERIFY_THROWS_EXCEPTION(platform::SettingsError, registry.ReadString("COMPORT"));
    }

    // What the store writes is a plain string value that regedit shows as such.
    void aWriteIsAStringValueInTheUsersRegistry()
    {
        {
            // The inner block destroys the store before the bare calls look, so they see what
            // remains after it is gone.
            platform::Registry registry;
            QVERIFY(registry.OpenKey(kKey, true));
            registry.WriteString("COMPORT", "COM2");
            registry.WriteString("LANGUAGE", QStringLiteral("TRADITIONAL CHINESE \u7e41"));
        }
        HKEY key = nullptr;
        QCOMPARE(RegOpenKeyExW(HKEY_CURRENT_USER, kSubKey, 0, KEY_READ, &key), ERROR_SUCCESS);
        // Zero-filled, so fromWCharArray below finds an end to the text even if the stored value
        // had no terminator.
        wchar_t data[64] = {};
        DWORD type = 0;
        // Counted in bytes, not characters: the buffer's room on the way in, the stored size on
        // the way out.
        DWORD size = sizeof data;
        QCOMPARE(
            RegQueryValueExW(key, L"COMPORT", nullptr, &type, reinterpret_cast<BYTE*>(data), &size),
            ERROR_SUCCESS);
        RegCloseKey(key);
        QCOMPARE(type, DWORD(REG_SZ));
        QCOMPARE(size, DWORD(5 * sizeof(wchar_t))); // the terminator is stored with the text
        QCOMPARE(QString::fromWCharArray(data), QStringLiteral("COM2"));

        platform::Registry again;
        QVERIFY(again.KeyExists(kKey));
        QVERIFY(again.OpenKey(kKey, false));
        QCOMPARE(again.ReadString("comport"), QStringLiteral("COM2")); // names ignore case
        QCOMPARE(again.ReadString("LANGUAGE"), QStringLiteral("TRADITIONAL CHINESE \u7e41"));
        // A key opened with false must still accept writes: the flag concerns creating the key,
        // not read-only access. The LANGUAGE check below shows that rewriting one value leaves its
        // neighbour alone.
        again.WriteString("COMPORT", "NONE");
        QCOMPARE(again.ReadString("COMPORT"), QStringLiteral("NONE"));
        QCOMPARE(again.ReadString("LANGUAGE"), QStringLiteral("TRADITIONAL CHINESE \u7e41"));
    }

    void valuesOtherProgramsLeft_data()
    {
        // The type travels as int and is cast back to DWORD for the registry call. "read" is the
        // text expected from ReadString and counts only in rows where "refused" is false.
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("read");
        QTest::addColumn<bool>("refused");
        QTest::newRow("text") << int(REG_SZ) << utf16("SIMPLIFIED CHINESE") << "SIMPLIFIED CHINESE"
                              << false;
        QTest::newRow("expandable text") << int(REG_EXPAND_SZ) << utf16("COM3") << "COM3" << false;
        QTest::newRow("stored without its terminator")
            << int(REG_SZ) << utf16("COM4", false) << "COM4" << false;
        // The explicit length of 9 covers COM1, the NUL and junk (4 + 1 + 4). Without it the
        // literal would end at the NUL and the row would test nothing new.
        QTest::newRow("text after a NUL")
            << int(REG_SZ) << utf16(QString::fromUtf16(u"COM1\0junk", 9)) << "COM1" << false;
        QTest::newRow("empty") << int(REG_SZ) << QByteArray() << "" << false;
        QTest::newRow("a number") << int(REG_DWORD) << QByteArray("\x01\0\0\0", 4) << "" << true;
        // These bytes could pass for text, but the value must be refused on its type alone.
        QTest::newRow("bytes") << int(REG_BINARY) << QByteArray("COM1") << "" << true;
    }
    void valuesOtherProgramsLeft()
    {
        QFETCH(int, type);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, read);
        QFETCH(bool, refused);
        // This also creates the key, which is why OpenKey with false succeeds two lines further
        // on.
        putRaw(L"COMPORT", DWORD(type), bytes);
        platform::Registry registry;
        QVERIFY(registry.OpenKey(kKey, false));
        if (refused) {
            try {
                registry.ReadString("COMPORT");
                // QFAIL is reached only if ReadString did not throw, and it fails the row even
                // though no exception arrived.
                QFAIL("a value that is not text was read as text");
            } catch (const platform::SettingsError& e) {
                QCOMPARE(e.message(), QStringLiteral("Invalid data type for 'COMPORT'"));
            }
        } else {
            QCOMPARE(registry.ReadString("COMPORT"), read);
        }
        // Checked in every row, so a missing name must read as empty even right after a refused
        // value.
        QCOMPARE(registry.ReadString("MISSING"), QString());
    }
};

QTEST_GUILESS_MAIN(TestSettingsRegistryWin)
#include "tst_settings_registry_win.moc"
