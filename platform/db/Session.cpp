/*
 * Registers sessions by name for the whole process and resolves aliases and connections for each.
 * An alias is looked up among the run-time ones first, then in the engine configuration, which is
 * loaded when first needed. A connection already open under the requested name or alias is shared;
 * otherwise a new one is opened, and the session deletes it in its destructor.
 */
#include "db/Session.h"

#include "core/AppHooks.h"
#include "db/Database.h"
#include "db/EngineError.h"

namespace platform
{

namespace
{
QHash<QString, Session*>& sessions()
{
    // Built on the first call, so a session constructed during static initialization still finds
    // the table ready.
    static QHash<QString, Session*> all;
    return all;
}
} // namespace

Session::Session(const QString& name) : m_name(name)
{
    // Names are folded to upper case here, in find() and on removal, so "Main" and "MAIN" are one
    // session.
    sessions().insert(name.toUpper(), this);
}

Session::~Session()
{
    for (Database* db : std::as_const(m_ownedDatabases))
        delete db;
    sessions().remove(m_name.toUpper());
}

Session* Session::find(const QString& name)
{
    return sessions().value(name.toUpper(), nullptr);
}

const EngineConfig& Session::config()
{
    if (!m_config) {
        m_config = EngineConfig::load();
        // A file that cannot be used counts as missing once its problem has been shown.
        for (const QString& problem : m_config->problems())
            hooks::showError(problem);
    }
    return *m_config;
}

std::optional<EngineConfig::Alias> Session::findAlias(const QString& alias)
{
    const auto runtime = m_runtimeAliases.constFind(alias.toUpper());
    // A run-time alias hides a configured one of the same name; DeleteAlias() brings the
    // configured one back into view.
    if (runtime != m_runtimeAliases.constEnd())
        return *runtime;
    return config().findAlias(alias);
}

bool Session::IsAlias(const QString& alias)
{
    return findAlias(alias).has_value();
}

void Session::GetAliasParams(const QString& alias, QStringList& params)
{
    const auto found = findAlias(alias);
    if (!found)
        throw EngineError(QStringLiteral("Unknown database alias: %1").arg(alias));
    params = found->params;
}

QString Session::GetAliasDriverName(const QString& alias)
{
    const auto found = findAlias(alias);
    if (!found)
        throw EngineError(QStringLiteral("Unknown database alias: %1").arg(alias));
    return found->driver;
}

void Session::AddAlias(const QString& alias, const QString& driver, const QStringList& params)
{
    m_runtimeAliases.insert(alias.toUpper(), EngineConfig::Alias{driver, params});
}

void Session::DeleteAlias(const QString& alias)
{
    m_runtimeAliases.remove(alias.toUpper());
}

void Session::AddPassword(const QString& password)
{
    if (!m_passwords.contains(password))
        m_passwords.append(password);
}

Database* Session::databaseFor(const QString& databaseName)
{
    // The whole list is searched by database name before any alias is considered, so an exact name
    // wins even over an earlier connection whose alias matches.
    for (Database* db : std::as_const(m_databases)) {
        if (db->Connected() && db->DatabaseName().compare(databaseName, Qt::CaseInsensitive) == 0)
            return db;
    }
    for (Database* db : std::as_const(m_databases)) {
        if (db->Connected() && db->AliasName().compare(databaseName, Qt::CaseInsensitive) == 0)
            return db;
    }
    auto* db = new Database(this);
    // Recorded before Open(), so that the session still deletes the connection if opening throws.
    m_ownedDatabases.append(db);
    db->setAliasName(databaseName);
    db->setDatabaseName(databaseName);
    db->Open();
    return db;
}

} // namespace platform
