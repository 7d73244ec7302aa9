#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// What the PostgreSQL server itself spent on the desks' statements, from pg_stat_statements:
// on a loaded machine the client's times also hold every wait for a core, the server's do not.
// Needs the module preloaded (shared_preload_libraries) and a connection as the database's
// owner; without them the run goes on and says why there are no figures.
namespace bench
{

class ServerTimes
{
public:
    // Clears the figures of earlier runs; false, with the reason kept, when there are none.
    bool start(QSqlDatabase owner, const QString& deskUser);
    // Reads the figures as the desks left them, before anything else runs as their role, and
    // words the server's time per desk operation (showing a staff member, OK or a delete) and
    // the statements that took most of it.
    void finish(qint64 operations);
    void print() const;

private:
    QSqlDatabase m_owner;
    QString m_deskUser;
    QString m_missing;
    QStringList m_lines;
};

} // namespace bench
