#include "db/EngineConfig.h"

#include "db/EngineError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace platform
{

namespace
{

const QString kAliasPrefix = QStringLiteral("alias ");

// The rule libpq applies to its password file: no access for group or others.
void refuseIfOthersCanRead(const QString& file)
{
    struct stat st {
    };
    if (::stat(QFile::encodeName(file).constData(), &st) != 0)
        return;
    if (st.st_mode & (S_IRWXG | S_IRWXO))
        throw EngineError(QStringLiteral("The engine configuration %1 holds the table password "
                                         "but other users can read it; allow its owner alone "
                                         "to read it (chmod 600 %1).")
                              .arg(file));
}

} // namespace

QString EngineConfig::installationFile()
{
    const QString fromEnv = qEnvironmentVariable("BADGE_ENGINE_CONFIG");
    return fromEnv.isEmpty() ? QStringLiteral("/etc/badge-registration/engine.conf") : fromEnv;
}

QString EngineConfig::userFile()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/badge-registration/engine.conf");
}

EngineConfig EngineConfig::load()
{
    return fromFiles({installationFile(), userFile()});
}

EngineConfig EngineConfig::fromFiles(const QStringList& files)
{
    EngineConfig config;
    for (const QString& file : files)
        config.readFile(file);
    return config;
}

void EngineConfig::readFile(const QString& file)
{
    QFile in(file);
    if (!in.exists())
        return;
    if (!in.open(QIODevice::ReadOnly))
        throw EngineError(QStringLiteral("Cannot read the engine configuration %1: %2")
                              .arg(file, in.errorString()));
    QString section;
    bool holdsPassword = false;
    int lineNo = 0;
    for (const QByteArray& raw : in.readAll().split('\n')) {
        ++lineNo;
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(u'#') || line.startsWith(u';'))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            section = line.mid(1, line.size() - 2).simplified();
            if (section.startsWith(kAliasPrefix, Qt::CaseInsensitive))
                section = kAliasPrefix + section.mid(kAliasPrefix.size()).toUpper();
            else
                section = section.toLower();
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0 || section.isEmpty())
            throw EngineError(QStringLiteral("Engine configuration %1, line %2: expected "
                                             "name = value inside a [section]")
                                  .arg(file)
                                  .arg(lineNo));
        const QString key = line.left(eq).trimmed().toLower();
        const QString value = line.mid(eq + 1).trimmed();
        if (key == u"password")
            holdsPassword = true;
        auto& entries = m_sections[section];
        if (!entries.contains(key))
            m_sectionKeys[section].append(key);
        entries.insert(key, value);
    }
    if (holdsPassword)
        refuseIfOthersCanRead(file);
}

bool EngineConfig::hasAlias(const QString& name) const
{
    const QString section = kAliasPrefix + name.toUpper();
    return m_sections.contains(section) && !m_sections.value(section).value("driver").isEmpty();
}

EngineConfig::Alias EngineConfig::alias(const QString& name) const
{
    const QString section = kAliasPrefix + name.toUpper();
    Alias alias;
    const auto entries = m_sections.value(section);
    alias.driver = entries.value(QStringLiteral("driver")).toUpper();
    for (const QString& key : m_sectionKeys.value(section)) {
        if (key != u"driver")
            alias.params << key + u'=' + entries.value(key);
    }
    return alias;
}

QString EngineConfig::value(const QString& section, const QString& key) const
{
    return m_sections.value(section.toLower()).value(key.toLower());
}

} // namespace platform
