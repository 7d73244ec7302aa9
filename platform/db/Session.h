#pragma once

#include "db/EngineConfig.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace platform
{

class Database;

// A database session: its aliases (those of the engine configuration plus run-time ones),
// its password list, and the connections opened through it.
class Session
{
public:
    explicit Session(const QString& name);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    static Session* find(const QString& name);
    const QString& name() const { return m_name; }

    // Kept for the callers' shape: a session has nothing to open and is always active.
    void Open() {}
    bool Active() const { return true; }

    bool IsAlias(const QString& alias);
    void GetAliasParams(const QString& alias, QStringList& params);
    QString GetAliasDriverName(const QString& alias);
    void AddAlias(const QString& alias, const QString& driver, const QStringList& params);
    // Removing an alias that does not exist does nothing.
    void DeleteAlias(const QString& alias);

    void AddPassword(const QString& password);
    void RemoveAllPasswords() { m_passwords.clear(); }
    QStringList passwords() const { return m_passwords; }

    // The engine configuration as this session read it (read on first use, when the files
    // that cannot be used are reported).
    const EngineConfig& config();

    // The open connection named databaseName, or one open on that alias; a new connection
    // owned by the session when there is none.
    Database* databaseFor(const QString& databaseName);
    void attach(Database* database) { m_databases.append(database); }
    void detach(Database* database) { m_databases.removeAll(database); }

private:
    std::optional<EngineConfig::Alias> findAlias(const QString& alias);

    QString m_name;
    std::optional<EngineConfig> m_config;
    QHash<QString, EngineConfig::Alias> m_runtimeAliases; // upper-case name
    QStringList m_passwords;
    QList<Database*> m_databases;
    QList<Database*> m_ownedDatabases;
};

} // namespace platform
