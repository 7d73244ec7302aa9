/*
 * Collects the server's execution figures for one role around a benchmark run and keeps them as
 * lines of text. start stores the owner's connection and clears old figures, finish queries
 * through that connection once the work is done, and print writes the lines out. If start fails,
 * its reason stays in m_missing, and finish words that instead of querying.
 */
#include "ServerTimes.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

#include <cstdio>

namespace bench
{

namespace
{
// The desks' statements in this database only: the owner's checks and the sample's building
// are left out.
const char kDeskStatements[] =
    "FROM pg_stat_statements s JOIN pg_roles r ON r.oid = s.userid "
    "WHERE s.dbid = (SELECT oid FROM pg_database WHERE datname = current_database()) "
    "AND r.rolname = ?";
} // namespace

bool ServerTimes::start(QSqlDatabase owner, const QString& deskUser)
{
    m_owner = owner;
    m_deskUser = deskUser;
    QSqlQuery q(m_owner);
    // The extension comes first because it supplies the reset function; a failure of either ends
    // up in the same message.
    if (!q.exec(QStringLiteral("CREATE EXTENSION IF NOT EXISTS pg_stat_statements")) ||
        !q.exec(QStringLiteral("SELECT pg_stat_statements_reset()"))) {
        // The server's own first line, without its severity.
        m_missing = q.lastError().databaseText().section(u'\n', 0, 0).trimmed();
        // "ERROR:  permission denied" becomes "permission denied".
        m_missing.remove(QRegularExpression(QStringLiteral("^[A-Z]+:\\s*")));
        return false;
    }
    return true;
}

void ServerTimes::finish(qint64 operations)
{
    if (!m_missing.isEmpty()) {
        m_lines << QStringLiteral("server-side times: none (%1)").arg(m_missing);
        return;
    }
    QSqlQuery total(m_owner);
    // A sum over no rows is NULL in SQL; COALESCE turns it into 0.
    total.prepare(QStringLiteral("SELECT COALESCE(sum(s.calls), 0), "
                                 "COALESCE(sum(s.total_exec_time), 0) ") +
                  QLatin1String(kDeskStatements));
    total.addBindValue(m_deskUser);
    if (!total.exec() || !total.next()) {
        m_lines << QStringLiteral("server-side times: cannot read them (%1)")
                       .arg(total.lastError().text());
        return;
    }
    // For example, 500 ms over 250 operations is worded as 2.00 ms each; with no operations the
    // figure is 0.00, avoiding a division by zero.
    const double ms = total.value(1).toDouble();
    // A COMMIT's wait for its write-ahead log to reach the disk is not in these times.
    m_lines << QString::asprintf("server-side execution: %lld statements in %.0f ms, %.2f ms "
                                 "per desk operation",
                                 total.value(0).toLongLong(), ms,
                                 operations > 0 ? ms / double(operations) : 0.0);
    QSqlQuery top(m_owner);
    // Runs of white space, line breaks included, shrink to one space so that each statement stays
    // on one printed line, cut at 90 characters.
    top.prepare(QStringLiteral("SELECT s.calls, s.mean_exec_time, s.max_exec_time, "
                               "regexp_replace(s.query, '\\s+', ' ', 'g') ") +
                QLatin1String(kDeskStatements) +
                QStringLiteral(" ORDER BY s.total_exec_time DESC LIMIT 8"));
    top.addBindValue(m_deskUser);
    // If this query fails, the totals added above still stand.
    if (!top.exec())
        return;
    m_lines << QString::asprintf("  %9s %9s %9s   statement", "calls", "mean ms", "max ms");
    while (top.next())
        m_lines << QString::asprintf("  %9lld %9.3f %9.2f   ", top.value(0).toLongLong(),
                                     top.value(1).toDouble(), top.value(2).toDouble()) +
                       top.value(3).toString().left(90);
}

void ServerTimes::print() const
{
    for (const QString& line : m_lines)
        std::printf("%s\n", qPrintable(line));
}

} // namespace bench
