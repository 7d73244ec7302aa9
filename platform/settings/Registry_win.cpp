/*
 * Reads and writes text values in the Windows registry below HKEY_CURRENT_USER. OpenKey keeps only
 * the key path, after checking that the key opens for reading and writing; the value methods open
 * a handle of their own for each call and close it on the way out. Failed system calls become a
 * SettingsError, except that a missing value reads as empty and a key that cannot be opened makes
 * KeyExists and OpenKey return false.
 */
#include "settings/Registry.h"

#include "settings/SettingsError.h"

#include <QScopeGuard>
#include <QStringList>

#include <windows.h>

namespace platform
{

namespace
{

// "\Software\ACME\APP" as the registry functions take it below HKEY_CURRENT_USER.
std::wstring subKey(const QString& keyPath)
{
    const QStringList parts = keyPath.split(u'\\', Qt::SkipEmptyParts);
    // An empty subkey would make RegOpenKeyExW open HKEY_CURRENT_USER itself, so a path without
    // parts is refused.
    if (parts.isEmpty())
        throw SettingsError(QStringLiteral("Invalid key name '%1'").arg(keyPath));
    return parts.join(u'\\').toStdWString();
}

QString systemError(LSTATUS error)
{
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the function allocates the text and stores its address
    // here, hence the cast of a pointer to a pointer. The buffer must go back through LocalFree,
    // which accepts the null left by a failed call.
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, DWORD(error), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    // System messages end in a line break, which trimming removes so that the text fits into a
    // sentence.
    const QString message =
        n ? QString::fromWCharArray(text, int(n)).trimmed() : QStringLiteral("error %1").arg(error);
    LocalFree(text);
    return message;
}

constexpr REGSAM kReadWrite = KEY_QUERY_VALUE | KEY_SET_VALUE;

// The caller owns the returned key and must close it; null stands for any failure, whatever its
// cause.
HKEY openKey(const QString& keyPath, REGSAM access)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, subKey(keyPath).c_str(), 0, access, &key) != ERROR_SUCCESS)
        return nullptr;
    return key;
}

} // namespace

bool Registry::KeyExists(const QString& keyPath) const
{
    const HKEY key = openKey(keyPath, kReadWrite);
    if (key)
        RegCloseKey(key);
    return key != nullptr;
}

bool Registry::OpenKey(const QString& keyPath, bool create)
{
    CloseKey();
    if (create)
        CreateKey(keyPath);
    if (!KeyExists(keyPath))
        return false;
    m_openKey = keyPath;
    return true;
}

void Registry::CreateKey(const QString& keyPath)
{
    HKEY key = nullptr;
    // An existing key is opened with its values intact, so calling this again does no harm.
    // Missing keys above it are created as well.
    const LSTATUS status =
        RegCreateKeyExW(HKEY_CURRENT_USER, subKey(keyPath).c_str(), 0, nullptr,
                        REG_OPTION_NON_VOLATILE, kReadWrite, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS)
        throw SettingsError(
            QStringLiteral("Failed to create key %1: %2").arg(keyPath, systemError(status)));
    RegCloseKey(key);
}

void Registry::requireOpenKey() const
{
    if (m_openKey.isEmpty())
        throw SettingsError(QStringLiteral("No registry key is open"));
}

QString Registry::ReadString(const QString& name) const
{
    requireOpenKey();
    // The key is opened for each call, as the file backend reads its file for each call: a
    // value another program changed meanwhile is seen.
    const HKEY key = openKey(m_openKey, KEY_QUERY_VALUE);
    if (!key)
        throw SettingsError(QStringLiteral("Failed to open key %1").arg(m_openKey));
    // The guard closes the key on each return and throw below.
    const auto closeKey = qScopeGuard([key] { RegCloseKey(key); });
    const std::wstring valueName = name.toStdWString();
    DWORD type = 0;
    DWORD size = 0;
    // The first query passes no buffer and only learns the type and the size in bytes.
    LSTATUS status = RegQueryValueExW(key, valueName.c_str(), nullptr, &type, nullptr, &size);
    if (status == ERROR_FILE_NOT_FOUND)
        return {};
    if (status != ERROR_SUCCESS)
        throw SettingsError(
            QStringLiteral("Failed to get data for '%1': %2").arg(name, systemError(status)));
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        throw SettingsError(QStringLiteral("Invalid data type for '%1'").arg(name));
    // One spare character leaves room beyond the reported size. "COM1" with its terminator takes
    // 10 bytes, so the buffer holds 6 characters; the second query sets size back to 10, the text
    // shrinks to 5 and is then cut at the NUL at index 4.
    std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
    size = DWORD(text.size() * sizeof(wchar_t));
    status = RegQueryValueExW(key, valueName.c_str(), nullptr, &type,
                              reinterpret_cast<BYTE*>(text.data()), &size);
    // A value that outgrew the buffer between the two queries ends up here as an error, not as cut
    // text.
    if (status != ERROR_SUCCESS)
        throw SettingsError(
            QStringLiteral("Failed to get data for '%1': %2").arg(name, systemError(status)));
    // Up to the first NUL: a value stored without its terminator, or with text after it,
    // reads as the text a C string of it would be.
    text.resize(qMin<size_t>(text.size(), size / sizeof(wchar_t)));
    const size_t nul = text.find(L'\0');
    if (nul != std::wstring::npos)
        text.resize(nul);
    return QString::fromStdWString(text);
}

void Registry::WriteString(const QString& name, const QString& value)
{
    requireOpenKey();
    const HKEY key = openKey(m_openKey, KEY_SET_VALUE);
    if (!key)
        throw SettingsError(QStringLiteral("Failed to open key %1").arg(m_openKey));
    const auto closeKey = qScopeGuard([key] { RegCloseKey(key); });
    const std::wstring text = value.toStdWString();
    // The size is in bytes and includes the terminator: "COM3" is stored as (4 + 1) * 2 = 10
    // bytes. Text after a NUL inside the value is stored too, though ReadString stops at that NUL.
    const LSTATUS status = RegSetValueExW(key, name.toStdWString().c_str(), 0, REG_SZ,
                                          reinterpret_cast<const BYTE*>(text.c_str()),
                                          DWORD((text.size() + 1) * sizeof(wchar_t)));
    if (status != ERROR_SUCCESS)
        throw SettingsError(
            QStringLiteral("Failed to set data for '%1': %2").arg(name, systemError(status)));
}

} // namespace platform
