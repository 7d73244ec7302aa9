#pragma once

#include "platform/settings/Registry.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#ifdef _WIN32
#include <windows.h>

// On Windows the store is the registry of the current user, in the throw-away wine prefix the
// tests run in: each test starts without the program's key and leaves none behind.
inline void clearSettingsKey()
{
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\VANTREL\\TOMLIX");
}

// The reader port stored for the user (COMPORT), as the program stores it; "NONE" for no
// reader.
inline void writeStoredComport(const QByteArray& port)
{
    platform::Registry key;
    key.OpenKey(QStringLiteral("\\Software\\VANTREL\\TOMLIX"), true);
    key.WriteString(QStringLiteral("COMPORT"), QString::fromLatin1(port));
}

struct SettingsHome {
    SettingsHome() { clearSettingsKey(); }
    ~SettingsHome() { clearSettingsKey(); }
};
#else
// The program's settings key as a file under the user's configuration home
// (XDG_CONFIG_HOME), written and read as text so that a test sees the bytes a user would.
inline QString settingsKeyFile()
{
    return platform::Registry::fileForKey("\\Software\\VANTREL\\TOMLIX");
}

// Replaces the whole key file with the lines given.
inline void writeSettingsKey(const QByteArray& lines)
{
    QDir().mkpath(QFileInfo(settingsKeyFile()).absolutePath());
    QFile f(settingsKeyFile());
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(lines);
}

// The reader port stored for the user (COMPORT), as the program stores it; "NONE" for no
// reader.
inline void writeStoredComport(const QByteArray& port)
{
    writeSettingsKey("COMPORT=sz:" + port + "\n");
}

inline QByteArray readSettingsKey()
{
    QFile f(settingsKeyFile());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A per-test configuration home, given back when the test ends.
struct SettingsHome {
    QTemporaryDir dir;
    QByteArray saved = qgetenv("XDG_CONFIG_HOME");

    SettingsHome() { qputenv("XDG_CONFIG_HOME", dir.path().toUtf8()); }
    ~SettingsHome() { qputenv("XDG_CONFIG_HOME", saved); }

    QString keyFile() const { return settingsKeyFile(); }
    void write(const QByteArray& lines) const { writeSettingsKey(lines); }
    QByteArray read() const { return readSettingsKey(); }
};
#endif
