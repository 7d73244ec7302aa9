#pragma once

#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>

namespace platform
{

// The engine's configuration: named aliases (a driver and name=value parameters), the table
// password and other installation settings. The installation file is read first
// (BADGE_ENGINE_CONFIG, else /etc/badge-registration/engine.conf); a per-user file
// ($XDG_CONFIG_HOME/badge-registration/engine.conf) may override any entry.
//
//   [engine]
//   password = ABCD1234
//   [alias PERSEL]
//   driver = SQLITE
//   database = /srv/persel/persel.db
class EngineConfig
{
public:
    struct Alias {
        QString driver;
        QStringList params; // name=value
    };

    // Reads the configuration files; an unreadable file holding the password, or one that
    // other users can read, is an EngineError.
    static EngineConfig load();
    static EngineConfig fromFiles(const QStringList& files);

    static QString installationFile();
    static QString userFile();

    bool hasAlias(const QString& name) const;
    Alias alias(const QString& name) const;
    QString value(const QString& section, const QString& key) const;
    QString password() const { return value(QStringLiteral("engine"), QStringLiteral("password")); }

private:
    void readFile(const QString& file);

    // section (lower case) -> key (lower case) -> value; alias sections keep their order
    QHash<QString, QMap<QString, QString>> m_sections;
    QHash<QString, QStringList> m_sectionKeys;
};

} // namespace platform
