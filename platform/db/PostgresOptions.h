#pragma once

#include <QHash>
#include <QString>

class QSqlError;

namespace platform
{

// How long a desk may wait on the server, per alias. Each bound turns a server or network that
// stopped answering into an error within seconds, so that the window is never held longer
// than the longest of them. Alias keys, in their units: connect_timeout_s, keepalives_idle_s,
// keepalives_interval_s, keepalives_count, tcp_user_timeout_ms, lock_timeout_ms,
// statement_timeout_ms, idle_in_transaction_timeout_ms, answer_timeout_ms.
struct PostgresLimits {
    int connectTimeoutS = 2;
    // An idle connection whose peer is gone is found after idle + interval x count seconds.
    int keepalivesIdleS = 2;
    int keepalivesIntervalS = 1;
    int keepalivesCount = 3;
    // Data sent and not acknowledged for this long ends the connection.
    int tcpUserTimeoutMs = 5000;
    int lockTimeoutMs = 5000;
    // The server's own bound on a statement; above the lock wait, so that a lock held by
    // another desk is reported as such.
    int statementTimeoutMs = 6000;
    // The server ends the transaction (and lets its locks go) of a desk that went silent in it.
    int idleInTransactionMs = 5000;
    // The desk's bound on one call, for a peer that takes the bytes and never answers (a relay
    // or a firewall that holds the connection): the connection is then cut and reported lost.
    int answerTimeoutMs = 7000;

    // The defaults with the alias's values; an unset statement or answer time-out follows the
    // lock time-out it must outlast.
    static PostgresLimits fromParams(const QHash<QString, QString>& params);
};

// The PostgreSQL driver's connection options that an alias may carry: TLS (sslmode and
// sslrootcert, as libpq names them) and the connection's time-outs and keepalives. An unknown
// sslmode, or a value the driver cannot pass on, is an EngineError naming the alias.
QString postgresConnectOptions(const QString& alias, const QHash<QString, QString>& params);

// Why the server was refused when its certificate did not pass the alias's check; empty for
// every other failure.
QString tlsRefusalHint(const QHash<QString, QString>& params, const QSqlError& error);

} // namespace platform
