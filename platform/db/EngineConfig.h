#pragma once

#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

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
//
// A file that is missing is skipped. A file that cannot be used as a whole (not a small
// regular file, a line that is not an entry, a section or a name given twice, a number out of
// form or range, a password that other users can read) is skipped too, and problems() says
// why, naming the file and the line.
class EngineConfig
{
public:
    struct Alias {
        QString driver;
        QStringList params; // name=value
    };

    static EngineConfig load();
    static EngineConfig fromFiles(const QStringList& files);

    static QString installationFile();
    static QString userFile();

    // One message for each file that was skipped although it is there.
    const QStringList& problems() const { return m_problems; }

    bool hasAlias(const QString& name) const;
    Alias alias(const QString& name) const;
    // The alias when it is there with a driver, in one look-up.
    std::optional<Alias> findAlias(const QString& name) const;
    QString value(const QString& section, const QString& key) const;
    QString password() const { return value(QStringLiteral("engine"), QStringLiteral("password")); }

    // Why the value of an alias parameter is not a valid number; empty when it is one, or
    // when the parameter takes no number.
    static QString numberProblem(const QString& key, const QString& value);

private:
    void readFile(const QString& file);

    // section (lower case) -> key (lower case) -> value; alias sections keep their order
    QHash<QString, QMap<QString, QString>> m_sections;
    QHash<QString, QStringList> m_sectionKeys;
    QStringList m_problems;
};

} // namespace platform
