#pragma once

#include "platform/settings/Registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

// A per-test configuration home; the settings key file is written and read as text.
struct SettingsHome {
    QTemporaryDir dir;
    QByteArray saved = qgetenv("XDG_CONFIG_HOME");

    SettingsHome() { qputenv("XDG_CONFIG_HOME", dir.path().toUtf8()); }
    ~SettingsHome() { qputenv("XDG_CONFIG_HOME", saved); }

    QString keyFile() const
    {
        return platform::Registry::fileForKey("\\Software\\VANTREL\\TOMLIX");
    }

    void write(const QByteArray& lines) const
    {
        QDir().mkpath(QFileInfo(keyFile()).absolutePath());
        QFile f(keyFile());
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(lines);
    }
    QByteArray read() const
    {
        QFile f(keyFile());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};
