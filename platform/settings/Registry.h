#pragma once

#include <QString>

namespace platform
{

// A per-user settings store addressed like the registry of the current user: keys by
// backslash paths, named values of a type. On Windows it is the registry itself, under
// HKEY_CURRENT_USER. On Linux every key is a hand-editable text file under the user's
// configuration folder, mirroring the key path:
//   \Software\ACME\APP  ->  $XDG_CONFIG_HOME/registry/Software/ACME/APP.reg
// Each line is NAME=type:value, with type sz or expand_sz for text and anything else
// (dword, qword, binary ...) for values that are not text. A write changes only the line of
// its value (see KeyFile). A key file that is not a regular file of at most 1 MB, or that
// cannot be read, is a SettingsError that names it.
class Registry
{
public:
    Registry() = default;
    ~Registry() { CloseKey(); }
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    // True when the key exists and can be opened for reading and writing.
    bool KeyExists(const QString& keyPath) const;
    // Opens the key; with create = false, false when it does not exist or cannot be opened
    // for reading and writing.
    bool OpenKey(const QString& keyPath, bool create);
    // Creates the key and every missing key above it; an existing key is left alone.
    void CreateKey(const QString& keyPath);
    void CloseKey() { m_openKey.clear(); }

    // Text of the value up to its first NUL; empty when it does not exist; an error when the
    // value exists with a type other than text.
    QString ReadString(const QString& name) const;
    void WriteString(const QString& name, const QString& value);

#ifndef _WIN32
    // Folder that plays the part of the per-user root.
    static QString rootFolder();
    static QString fileForKey(const QString& keyPath);
#endif

private:
    void requireOpenKey() const;

    // The open key: its file on Linux, its path under HKEY_CURRENT_USER on Windows.
    QString m_openKey;
};

} // namespace platform
