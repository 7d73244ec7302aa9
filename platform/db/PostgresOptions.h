#pragma once

#include <QHash>
#include <QString>

class QSqlError;

namespace platform
{

// The PostgreSQL driver's connection options that an alias may carry: TLS (sslmode and
// sslrootcert, as libpq names them) besides the engine's own connect time-out. An unknown
// sslmode, or a value the driver cannot pass on, is an EngineError naming the alias.
QString postgresConnectOptions(const QString& alias, const QHash<QString, QString>& params);

// Why the server was refused when its certificate did not pass the alias's check; empty for
// every other failure.
QString tlsRefusalHint(const QHash<QString, QString>& params, const QSqlError& error);

} // namespace platform
