/*
 * Turns an alias's parameters into the option string of Qt's PostgreSQL driver and words a hint
 * for one kind of TLS refusal. PostgresLimits::fromParams lays the alias's values over the
 * defaults, and postgresConnectOptions writes the connection's share of them, followed by the
 * checked TLS settings. The lock, statement, idle-in-transaction and answer bounds do not enter
 * the string; they are left in PostgresLimits.
 */
#include "db/PostgresOptions.h"

#include "db/EngineError.h"

#include <QSqlError>
#include <QStringList>

namespace platform
{

namespace
{

const QStringList kSslModes = {"disable", "allow", "prefer", "require", "verify-ca", "verify-full"};

// A libpq connection value in quotes. The driver turns every ";" of its option string into a
// separator, so a value cannot hold one.
QString quoted(const QString& alias, const QString& key, QString value)
{
    if (value.contains(u';'))
        throw EngineError(QStringLiteral("Alias %1: %2 cannot contain \";\"").arg(alias, key));
    // Backslashes are doubled first; done second, this would also double the ones put before
    // quotes. The value it's becomes 'it\'s'.
    value.replace(u'\\', QStringLiteral("\\\\"));
    value.replace(u'\'', QStringLiteral("\\'"));
    return u'\'' + value + u'\'';
}

// The fallback stands in for an absent or empty value only; text that is no number reads as 0.
int number(const QHash<QString, QString>& params, const char* key, int fallback)
{
    const QString value = params.value(QLatin1String(key));
    return value.isEmpty() ? fallback : value.toInt();
}

} // namespace

PostgresLimits PostgresLimits::fromParams(const QHash<QString, QString>& params)
{
    PostgresLimits l;
    l.connectTimeoutS = number(params, "connect_timeout_s", l.connectTimeoutS);
    l.keepalivesIdleS = number(params, "keepalives_idle_s", l.keepalivesIdleS);
    l.keepalivesIntervalS = number(params, "keepalives_interval_s", l.keepalivesIntervalS);
    l.keepalivesCount = number(params, "keepalives_count", l.keepalivesCount);
    l.tcpUserTimeoutMs = number(params, "tcp_user_timeout_ms", l.tcpUserTimeoutMs);
    // Read before the next two time-outs, whose defaults derive from it: a lock time-out of 8000
    // alone gives a statement time-out of 9000 and an answer time-out of 10000. A value the alias
    // sets itself is taken as it is.
    l.lockTimeoutMs = number(params, "lock_timeout_ms", l.lockTimeoutMs);
    l.statementTimeoutMs = number(params, "statement_timeout_ms", l.lockTimeoutMs + 1000);
    l.idleInTransactionMs = number(params, "idle_in_transaction_timeout_ms", l.idleInTransactionMs);
    l.answerTimeoutMs = number(params, "answer_timeout_ms", l.statementTimeoutMs + 1000);
    return l;
}

QString postgresConnectOptions(const QString& alias, const QHash<QString, QString>& params)
{
    const PostgresLimits limits = PostgresLimits::fromParams(params);
    QStringList options = {
        QStringLiteral("connect_timeout=%1").arg(limits.connectTimeoutS),
        QStringLiteral("keepalives=1"),
        QStringLiteral("keepalives_idle=%1").arg(limits.keepalivesIdleS),
        QStringLiteral("keepalives_interval=%1").arg(limits.keepalivesIntervalS),
        QStringLiteral("keepalives_count=%1").arg(limits.keepalivesCount),
        QStringLiteral("tcp_user_timeout=%1").arg(limits.tcpUserTimeoutMs),
    };
    const QString mode = params.value(QStringLiteral("sslmode"));
    if (!mode.isEmpty()) {
        // The match is exact, so "Require" is refused. What passes is one of the fixed words and
        // needs no quoting.
        if (!kSslModes.contains(mode))
            throw EngineError(QStringLiteral("Alias %1: sslmode \"%2\" is not one of %3")
                                  .arg(alias, mode, kSslModes.join(QStringLiteral(", "))));
        options << QStringLiteral("sslmode=") + mode;
    }
    const QString rootCert = params.value(QStringLiteral("sslrootcert"));
    if (!rootCert.isEmpty())
        options << QStringLiteral("sslrootcert=") +
                       quoted(alias, QStringLiteral("sslrootcert"), rootCert);
    return options.join(u';');
}

QString tlsRefusalHint(const QHash<QString, QString>& params, const QSqlError& error)
{
    // Both texts are searched, so it does not matter which of them carries the TLS library's
    // message. The hint begins with a space because it is meant to follow another message.
    const QString text = error.databaseText() + u' ' + error.driverText();
    if (!text.contains(QStringLiteral("certificate verify failed")))
        return {};
    const QString rootCert = params.value(QStringLiteral("sslrootcert"));
    return QStringLiteral(" (the server's certificate is not signed by the certificate "
                          "authority in %1)")
        .arg(rootCert.isEmpty() ? QStringLiteral("~/.postgresql/root.crt") : rootCert);
}

} // namespace platform
