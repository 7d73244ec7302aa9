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
    value.replace(u'\\', QStringLiteral("\\\\"));
    value.replace(u'\'', QStringLiteral("\\'"));
    return u'\'' + value + u'\'';
}

} // namespace

QString postgresConnectOptions(const QString& alias, const QHash<QString, QString>& params)
{
    QStringList options = {QStringLiteral("connect_timeout=5")};
    const QString mode = params.value(QStringLiteral("sslmode"));
    if (!mode.isEmpty()) {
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
    const QString text = error.databaseText() + u' ' + error.driverText();
    if (!text.contains(QStringLiteral("certificate verify failed")))
        return {};
    const QString rootCert = params.value(QStringLiteral("sslrootcert"));
    return QStringLiteral(" (the server's certificate is not signed by the certificate "
                          "authority in %1)")
        .arg(rootCert.isEmpty() ? QStringLiteral("~/.postgresql/root.crt") : rootCert);
}

} // namespace platform
