#include "db/Database.h"
#include "db/PostgresCatalog.h"
#include "db/SqliteCatalog.h"

#include "core/AppHooks.h"
#include "core/UndoOnError.h"

#include "core/SmallFile.h"
#include "db/CallWaiter.h"
#include "db/EngineConfig.h"
#include "db/EngineError.h"
#include "db/PostgresOptions.h"
#include "db/QtStatement.h"
#include "db/RawText.h"
#include "db/Session.h"
#include "db/SqliteConnection.h"
#include "db/SqliteStatement.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QScopeGuard>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlIndex>
#include <QSqlQuery>
#include <QSqlRecord>

#include <libpq-fe.h>

#include <atomic>
#include <exception>
#include <limits>
#include <utility>

namespace platform
{

namespace
{

std::atomic<int> g_connectionCounter{0};

// Each connection its own name, a reconnect's too: Qt keeps connections by name.
QString newConnectionName()
{
    return QStringLiteral("badge-engine-%1").arg(++g_connectionCounter);
}

QHash<QString, QString> parseParams(const QStringList& lines)
{
    QHash<QString, QString> params;
    for (const QString& line : lines) {
        const qsizetype eq = line.indexOf(u'=');
        if (eq > 0)
            params.insert(line.left(eq).trimmed().toLower(), line.mid(eq + 1).trimmed());
    }
    return params;
}

// SQLite's primary result code (its extended codes keep it in the low byte); -1 for others.
int sqliteCode(const QSqlError& error)
{
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    return ok ? code & 0xff : -1;
}

bool isBusy(Database::Driver driver, const QSqlError& error)
{
    if (driver == Database::Driver::Sqlite) {
        const int code = sqliteCode(error);
        return code == 5 || code == 6; // SQLITE_BUSY, SQLITE_LOCKED
    }
    // lock_not_available, query_canceled (the lock time-out)
    const QString code = error.nativeErrorCode();
    return code == u"55P03" || code == u"57014";
}

// PostgreSQL: connection_exception (class 08), admin_shutdown, crash_shutdown,
// cannot_connect_now. libpq gives no code at all when the socket is gone.
bool isConnectionCode(const QString& code)
{
    return code.startsWith(u"08") || code == u"57P01" || code == u"57P02" || code == u"57P03";
}

// Only what a statement of these kinds does is known to leave the database as it was: everything
// else counts as a write where that matters.
bool readsOnly(const QString& sql)
{
    const QString head = sql.trimmed().left(18).toUpper();
    return head.startsWith(u"SELECT") || head.startsWith(u"PRAGMA TABLE_INFO(") ||
           sql.compare(u"PRAGMA schema_version", Qt::CaseInsensitive) == 0;
}

bool isWrite(const QString& sql)
{
    const QString head = sql.trimmed().left(7).toUpper();
    return head.startsWith(u"INSERT") || head.startsWith(u"UPDATE") || head.startsWith(u"DELETE");
}

} // namespace

DatabaseBusy::DatabaseBusy()
    : EngineError(QStringLiteral("The program is still waiting for the database server's answer "
                                 "to the action under way; this was not done. Try again once it "
                                 "has answered."))
{
}

Database::Database(Session* session)
    : m_session(session), m_sqlite(std::make_unique<SqliteConnection>())
{
    m_session->attach(this);
}

Database::~Database()
{
    try {
        Close();
    } catch (const std::exception& error) {
        // Shown, and the end goes on: the connection was closed all the same.
        hooks::reportException(error);
    }
    m_session->detach(this);
}

// One wait for the whole of a public call. A call asked from the asking thread's event loop while
// it waits for another (a timer, a paint) finds the connection busy; one made by a call already
// on the connection's thread runs there at once.
template <typename Work> auto Database::onConnectionThread(Work&& work, bool evenAfterGiveUp)
{
    using Result = decltype(work());
    if (!m_callThread || m_callThread->isCurrent())
        return work();
    if (m_callThread->busy())
        throw DatabaseBusy();
    // The rest of an action that was given up fails at once, rather than waiting again.
    if (*m_givenUpLatch && !evenAfterGiveUp)
        throw EngineError(givenUpMessage());
    m_watch.clearGiveUp();
    const auto giveUp = [this] { m_watch.giveUp(); };
    try {
        if constexpr (std::is_void_v<Result>) {
            m_callThread->run(work, giveUp);
        } else {
            std::optional<Result> result;
            m_callThread->run([&] { result.emplace(work()); }, giveUp);
            return std::move(*result);
        }
    } catch (const EngineError&) {
        // Latched until the program is back in its event loop, where the action has ended.
        if (m_watch.givenUp() && CallWaiter::installed() && QCoreApplication::instance()) {
            *m_givenUpLatch = true;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [latch = m_givenUpLatch] { *latch = false; },
                Qt::QueuedConnection);
        }
        throw;
    }
}

QString Database::givenUpMessage()
{
    return QStringLiteral("You gave up waiting for the database server, so this action was not "
                          "done; nothing of it was written half-way. The next action connects "
                          "again.");
}

void Database::Open()
{
    if (m_open)
        return;
    QStringList paramLines;
    m_session->GetAliasParams(m_aliasName, paramLines);
    const QString driverName = m_session->GetAliasDriverName(m_aliasName).toUpper();
    const QHash<QString, QString> params = parseParams(paramLines);
    for (auto param = params.cbegin(); param != params.cend(); ++param) {
        if (const QString why = EngineConfig::numberProblem(param.key(), param.value());
            !why.isEmpty())
            throw EngineError(QStringLiteral("Alias %1: %2").arg(m_aliasName, why));
    }
    if (params.contains(QStringLiteral("lock_timeout_ms")))
        m_lockTimeoutMs = params.value(QStringLiteral("lock_timeout_ms")).toInt();
    m_limits = PostgresLimits::fromParams(params);

    QString qtDriver; // PostgreSQL; SQLite is reached by its own calls
    if (driverName == u"SQLITE") {
        m_driver = Driver::Sqlite;
    } else if (driverName == u"POSTGRESQL" || driverName == u"POSTGRES" || driverName == u"PGSQL") {
        m_driver = Driver::Postgres;
        qtDriver = QStringLiteral("QPSQL");
    } else {
        throw EngineError(QStringLiteral("Alias %1 names the driver \"%2\", which this engine "
                                         "does not have (SQLITE or POSTGRESQL)")
                              .arg(m_aliasName, driverName));
    }
    if (!qtDriver.isEmpty() && !QSqlDatabase::isDriverAvailable(qtDriver))
        throw EngineError(QStringLiteral("The database driver %1 is not installed").arg(qtDriver));
    if (m_driver == Driver::Postgres && !m_callThread)
        m_callThread = std::make_unique<CallThread>();
    onConnectionThread([&] { openHere(qtDriver, params); });
}

// A connection belongs to the thread that opened it: for PostgreSQL, the connection's own.
void Database::openHere(const QString& qtDriver, const QHash<QString, QString>& params)
{
    const QString database = params.value(QStringLiteral("database"));
    if (m_driver == Driver::Sqlite) {
        openSqlite(database);
        return;
    }
    m_connectionName = newConnectionName();
    QSqlDatabase db = QSqlDatabase::addDatabase(qtDriver, m_connectionName);
    m_where = QStringLiteral("the database \"%1\" on %2:%3")
                  .arg(database, params.value(QStringLiteral("host")),
                       params.value(QStringLiteral("port"), QStringLiteral("5432")));
    db.setDatabaseName(database);
    db.setHostName(params.value(QStringLiteral("host")));
    if (params.contains(QStringLiteral("port")))
        db.setPort(params.value(QStringLiteral("port")).toInt());
    db.setUserName(params.value(QStringLiteral("user")));
    QString password = params.value(QStringLiteral("password"));
    if (password.isEmpty() && !m_session->passwords().isEmpty())
        password = m_session->passwords().constFirst();
    db.setPassword(password);
    db.setConnectOptions(postgresConnectOptions(m_aliasName, params));
    if (!db.open()) {
        const QSqlError error = db.lastError();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connectionName);
        fail(QStringLiteral("Cannot open the database of alias %1").arg(m_aliasName) +
                 tlsRefusalHint(params, error),
             error);
    }
    m_quoting = db.driver();
    db = QSqlDatabase(); // the connection is reached by its name from here on
    m_open = true;
    rememberSocket();
    applySessionSettings();
    if (!m_tablesToOpen.isEmpty()) {
        auto closeOnFailure = undoOnError([this] { Close(); });
        readCatalog(m_tablesToOpen);
        closeOnFailure.dismiss();
    }
}

void Database::openSqlite(const QString& database)
{
    m_databaseFile = database;
    m_where = QStringLiteral("the database file \"%1\"").arg(database);
    // The engine never creates a database: a wrong path must not become an empty file.
    const FileCheck file = database.isEmpty() ? FileCheck{} : checkBeforeEngineOpens(database);
    throwIfUnusable(database, file);
    m_emptyFile = file.size == 0;
    if (const QSqlError error = m_sqlite->open(database, m_lockTimeoutMs); error.isValid()) {
        if (!database.isEmpty())
            throwIfUnusable(database, checkReadableFile(database));
        fail(QStringLiteral("Cannot open the database of alias %1").arg(m_aliasName), error);
    }
    m_open = true;
    // SQLite reads the file only when asked: a file that is not a database, or one that
    // another program holds locked, shows here rather than as a missing table.
    auto closeOnFailure = undoOnError([this] { Close(); });
    beginHeldReads();
    // Reading the file's header takes the read lock before the schema is first loaded, so
    // that the schema is read under the held reads' lock, not under one of its own.
    if (m_readsBegun)
        selectOne(QStringLiteral("PRAGMA schema_version"), {});
    if (m_tablesToOpen.isEmpty())
        selectOne(QStringLiteral("SELECT count(*) FROM sqlite_master"), {});
    else
        readCatalog(m_tablesToOpen);
    closeOnFailure.dismiss();
}

void Database::throwIfUnusable(const QString& file, const FileCheck& check) const
{
    if (check.state == FileCheck::Missing)
        throw EngineError(QStringLiteral("The database file \"%1\" of alias %2 does not exist")
                              .arg(file, m_aliasName));
    if (check.state == FileCheck::Refused)
        throw EngineError(QStringLiteral("The database file \"%1\" of alias %2 cannot be used: %3.")
                              .arg(file, m_aliasName, check.problem));
}

void Database::readCatalog(const QStringList& tables)
{
    QVariantList names;
    for (const QString& table : tables)
        names << (m_driver == Driver::Postgres ? table.toLower() : table);
    const int count = int(names.size());
    constexpr int all = std::numeric_limits<int>::max();
    QHash<QString, TableSchema> found;
    if (m_driver == Driver::Sqlite) {
        for (const Row& table : selectRows(sqliteTablesSql(count), names, all)) {
            const QString name = table.value(0).toString();
            const QList<Row> columns = selectRows(sqliteColumnsSql(quoteIdentifier(name)), {}, all);
            found.insert(name.toLower(), sqliteSchema(name, table.value(1).toString(), columns));
        }
    } else {
        found = postgresSchemas(selectRows(postgresCatalogSql(count), names, all));
    }
    // Only those found are kept: one missing may be created later.
    for (auto it = found.begin(); it != found.end(); ++it)
        m_schemas.insert(it.key(), it.value());
}

void Database::rememberSocket()
{
    int fd = -1;
    if (m_driver == Driver::Postgres) {
        const QVariant handle = QSqlDatabase::database(m_connectionName, false).driver()->handle();
        // The driver's handle is libpq's connection (PGconn is typedef'd from pg_conn).
        if (handle.isValid() && (qstrcmp(handle.typeName(), "PGconn*") == 0 ||
                                 qstrcmp(handle.typeName(), "pg_conn*") == 0)) {
            if (PGconn* conn = *static_cast<PGconn* const*>(handle.constData()))
                fd = PQsocket(conn);
        }
    }
    m_watch.setSocket(fd);
}

void Database::applySessionSettings()
{
    if (m_driver != Driver::Postgres)
        return;
    // Set at every connect, over whatever the role or the database was given with ALTER ... SET:
    // the bounds on waiting, and the settings the card rules rely on.
    const auto row = selectOne(
        QStringLiteral("SELECT pg_backend_pid(), set_config('lock_timeout', ?, false), "
                       "set_config('statement_timeout', ?, false), "
                       "set_config('idle_in_transaction_session_timeout', ?, false), "
                       "set_config('default_transaction_read_only', 'off', false), "
                       "set_config('default_transaction_isolation', 'read committed', false), "
                       "set_config('transform_null_equals', 'off', false), "
                       "set_config('synchronous_commit', 'on', false)"),
        {QStringLiteral("%1ms").arg(m_lockTimeoutMs),
         QStringLiteral("%1ms").arg(m_limits.statementTimeoutMs),
         QStringLiteral("%1ms").arg(m_limits.idleInTransactionMs)});
    m_backendPid = row ? row->value(0).toLongLong() : 0;
}

bool Database::connectionGone(const QSqlError& error) const
{
    if (m_driver != Driver::Postgres)
        return false;
    if (m_watch.cut())
        return true;
    if (isConnectionCode(error.nativeErrorCode()))
        return true;
    if (!error.nativeErrorCode().isEmpty())
        return false;
    // No code: ask the server once. A live connection answers, or refuses with a code of its
    // own (for instance inside a failed transaction).
    const QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    if (!db.isOpen())
        return true;
    QSqlQuery ping(db);
    if (ping.exec(QStringLiteral("SELECT 1")))
        return false;
    const QString code = ping.lastError().nativeErrorCode();
    return code.isEmpty() || isConnectionCode(code);
}

void Database::loseConnection(const QSqlError& error)
{
    // The server ends an unfinished transaction with the connection, so nothing is half-written.
    m_lost = true;
    ++m_losses;
    m_lostDetail = error.databaseText().trimmed();
    if (m_lostDetail.isEmpty())
        m_lostDetail = error.text().trimmed();
    m_lostDetail = m_lostDetail.simplified();
    if (m_watch.givenUp())
        m_lostDetail = QStringLiteral("the operator gave up waiting for the server");
    else if (m_watch.cut())
        m_lostDetail = QStringLiteral("the server did not answer within %1 s")
                           .arg(m_limits.answerTimeoutMs / 1000.0);
    if (m_watch.givenUp())
        throw EngineError(givenUpMessage());
    throwLost();
}

void Database::throwLost() const
{
    throw EngineError(QStringLiteral("The connection to the database server was lost, so this "
                                     "action was not done; nothing of it was written half-way. "
                                     "The next action connects again. (%1)")
                          .arg(m_lostDetail));
}

void Database::reconnectIfLost()
{
    if (!m_lost)
        return;
    // A transaction that met the loss must be given up first: what follows in it would
    // otherwise run outside any transaction on the new connection.
    if (m_inTransaction)
        throwLost();
    m_watch.setSocket(-1);
    // A new connection, under a new name: the statements prepared on the old one go once its
    // driver has gone, as at a close, rather than each asking a lost server to forget it.
    const QString lostName = m_connectionName;
    m_connectionName = newConnectionName();
    QSqlDatabase db = QSqlDatabase::cloneDatabase(lostName, m_connectionName);
    QSqlDatabase::database(lostName, false).close();
    QSqlDatabase::removeDatabase(lostName);
    m_statements.clear();
    m_quoting = db.driver();
    if (!db.open()) {
        const QString detail = db.lastError().text().simplified();
        db.close();
        throw EngineError(QStringLiteral("The database server cannot be reached, so this action "
                                         "was not done; nothing was written. The next action "
                                         "tries again. (%1)")
                              .arg(detail));
    }
    // Reached by its name from here on: a loss in the settings below reconnects again, and
    // removes this connection, which a handle kept here would hold in use.
    db = QSqlDatabase();
    m_lost = false;
    rememberSocket();
    applySessionSettings();
}

void Database::Close()
{
    if (m_open)
        onConnectionThread([this] { closeHere(); }, true);
}

void Database::closeHere()
{
    if (!m_open)
        return;
    // A rollback that cannot be done is told once the connection is closed: closing ends the
    // transaction on both engines, so it must not keep the connection open.
    std::exception_ptr rollbackFailed;
    if (m_inTransaction) {
        try {
            Rollback();
        } catch (const EngineError&) {
            rollbackFailed = std::current_exception();
        }
    }
    m_schemas.clear();
    m_tableNames.clear();
    m_readsBegun = false; // a read transaction ends with its connection
    m_quoting = nullptr;  // the driver goes with the connection
    if (m_driver == Driver::Sqlite) {
        m_sqlite->close();
    } else {
        {
            QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_connectionName);
    }
    // Only now, with the driver gone: a PostgreSQL statement let go while its connection is
    // open is one more round trip each, and a wait without end on a network that stopped
    // answering. The server forgets them with the connection; SQLite's close finalizes them.
    m_statements.clear();
    m_open = false;
    m_lost = false;
    if (rollbackFailed)
        std::rethrow_exception(rollbackFailed);
}

QString Database::quoteIdentifier(const QString& name) const
{
    if (m_callThread && !m_callThread->isCurrent() && m_callThread->busy())
        throw DatabaseBusy(); // the driver is the call thread's while a call is under way
    if (!m_open)
        throw EngineError(QStringLiteral("The database is not open"));
    if (m_driver == Driver::Sqlite)
        return quoteColumn(name);
    return m_quoting->escapeIdentifier(name, QSqlDriver::FieldName);
}

QString Database::quoteColumn(const QString& name) const
{
    // Quoted whole, not by the drivers: SQLite's reads a dot as a schema's and leaves a name
    // with brackets as it is, PostgreSQL's splits a name at its dots and leaves one already in
    // quotes as it is. Double quotes: on SQLite a column another program renames, but that this
    // one never reads, reads as text rather than stopping every read of the table.
    QString quoted;
    quoted.reserve(name.size() + 2);
    quoted += u'"';
    for (const QChar c : name) {
        quoted += c;
        if (c == u'"')
            quoted += c;
    }
    quoted += u'"';
    return quoted;
}

Database::TableSchema Database::schema(const QString& table)
{
    const QString key = table.toLower();
    if (m_callThread && !m_callThread->isCurrent() && m_callThread->busy())
        throw DatabaseBusy(); // the table list is the call thread's while a call is under way
    if (const auto found = m_schemas.constFind(key); found != m_schemas.constEnd())
        return *found;
    return onConnectionThread([&] { return readSchema(table); });
}

Database::TableSchema Database::readSchema(const QString& table)
{
    const QString key = table.toLower();
    readCatalog({table});
    if (m_driver == Driver::Sqlite || m_schemas.contains(key))
        return m_schemas.value(key);
    // Not a table the search path reaches: as the driver lists and describes it, if at all.
    const CallWatch::Guard bounded(m_watch, m_limits.answerTimeoutMs);
    const QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    TableSchema schema;
    const auto findName = [&] {
        for (const QString& name : std::as_const(m_tableNames)) {
            if (name.compare(table, Qt::CaseInsensitive) == 0)
                return name;
        }
        return QString();
    };
    schema.name = findName();
    if (schema.name.isEmpty()) { // first asked, or created since the list was read
        m_tableNames = db.tables();
        schema.name = findName();
    }
    if (schema.name.isEmpty())
        return schema; // not kept: the table may be created later
    schema.record = std::make_shared<const QSqlRecord>(db.record(schema.name));
    schema.primaryIndex = std::make_shared<const QSqlIndex>(db.primaryIndex(schema.name));
    m_schemas.insert(key, schema);
    return schema;
}

EngineStatement& Database::prepared(const QString& sql)
{
    if (!m_open)
        throw EngineError(QStringLiteral("The database is not open"));
    reconnectIfLost();
    if (m_plansOutdated) {
        // Let go on an open connection: one round trip each, once.
        m_statements.clear();
        m_plansOutdated = false;
    }
    auto found = m_statements.find(sql);
    if (found == m_statements.end()) {
        std::shared_ptr<EngineStatement> statement;
        QSqlError error;
        if (m_driver == Driver::Sqlite) {
            statement = SqliteStatement::prepare(m_sqlite->handle(), sql, error);
        } else {
            auto qt = std::make_shared<QtStatement>(
                QSqlQuery(QSqlDatabase::database(m_connectionName, false)));
            if (qt->prepare(sql))
                statement = std::move(qt);
            else
                error = qt->lastError();
        }
        if (!statement) {
            if (connectionGone(error))
                loseConnection(error);
            fail(QStringLiteral("Cannot prepare a statement"), error);
        }
        found = m_statements.insert(sql, statement);
    }
    return **found;
}

QVariant Database::toEngineValue(const QVariant& value) const
{
    if (value.isNull())
        return value;
    // A value kept as stored goes in as it is: SQLite bytes, which the statement compares as
    // text; the PostgreSQL server's own text of a value, which it reads as the column's type.
    if (value.metaType() == QMetaType::fromType<RawText>()) {
        const QByteArray bytes = value.value<RawText>().bytes;
        return m_driver == Driver::Sqlite ? QVariant(bytes) : QVariant(QString::fromUtf8(bytes));
    }
    if (m_driver != Driver::Sqlite)
        return value;
    // SQLite keeps days as ISO text, which sorts and compares as days do.
    if (value.typeId() == QMetaType::QDate)
        return value.toDate().toString(Qt::ISODate);
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime().toString(Qt::ISODate);
    return value;
}

void Database::run(EngineStatement& query, const QVariantList& values)
{
    if (!readsOnly(query.sql())) {
        // A write would join the read transaction and be lost with it at the release.
        if (m_readsBegun)
            throw EngineError(QStringLiteral("A write cannot run while reads are held together"));
        if (m_inTransaction)
            m_wroteInTransaction = true;
    }
    ++m_statementsRun;
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, toEngineValue(values.at(i)));
    if (!query.exec()) {
        const QSqlError error = query.lastError();
        query.finish();
        if (connectionGone(error))
            loseConnection(error);
        // "cached plan must not change result type": every statement prepared before an ALTER
        // TABLE fails so, for as long as it is kept.
        if (m_driver == Driver::Postgres && error.nativeErrorCode() == u"0A000")
            m_plansOutdated = true;
        fail(QStringLiteral("The database refused a statement"), error);
    }
}

Database::Row Database::readRow(EngineStatement& statement)
{
    const int columns = statement.columnCount();
    Row row;
    row.reserve(columns);
    for (int i = 0; i < columns; ++i)
        row.append(statement.value(i));
    return row;
}

void Database::failIfReadFailed(EngineStatement& statement)
{
    const QSqlError error = statement.lastError();
    if (!error.isValid())
        return;
    statement.finish();
    if (connectionGone(error))
        loseConnection(error);
    fail(QStringLiteral("The database could not read all the rows"), error);
}

// A server that restarted or dropped the connection is met by the first statement after it;
// a read outside a transaction changes nothing, so it goes once more on a new connection. Not
// after a call that ran out of time: the network is the trouble then, and a second wait would
// double the time the window is held. The same for a read whose prepared plan the server found
// outdated: once more, prepared anew.
template <typename Read> auto Database::readRetried(Read read)
{
    const int losses = m_losses;
    try {
        return read();
    } catch (const EngineError&) {
        const bool anew = m_losses != losses || m_plansOutdated;
        if (!anew || m_inTransaction || m_watch.cut())
            throw;
    }
    return read();
}

std::optional<Database::Row> Database::selectOne(const QString& sql, const QVariantList& values)
{
    return onConnectionThread([&] {
        return readRetried([&] {
            const CallWatch::Guard bounded(m_watch, m_limits.answerTimeoutMs);
            EngineStatement& statement = prepared(sql);
            run(statement, values);
            std::optional<Row> row;
            if (statement.next())
                row = readRow(statement);
            else
                failIfReadFailed(statement);
            statement.finish();
            return row;
        });
    });
}

QList<Database::Row> Database::selectRows(const QString& sql, const QVariantList& values, int limit)
{
    return onConnectionThread([&] {
        return readRetried([&] {
            const CallWatch::Guard bounded(m_watch, m_limits.answerTimeoutMs);
            EngineStatement& statement = prepared(sql);
            run(statement, values);
            QList<Row> rows;
            while (rows.size() < limit && statement.next())
                rows.append(readRow(statement));
            failIfReadFailed(statement);
            statement.finish();
            return rows;
        });
    });
}

QVariant Database::selectValue(const QString& sql, const QVariantList& values)
{
    const auto row = selectOne(sql, values);
    return row && !row->isEmpty() ? row->constFirst() : QVariant();
}

int Database::execute(const QString& sql, const QVariantList& values)
{
    return onConnectionThread([&] { return executeHere(sql, values); });
}

int Database::executeHere(const QString& sql, const QVariantList& values)
{
    if (m_driver != Driver::Postgres || m_inTransaction || !isWrite(sql))
        return executeOnce(sql, values);
    StartTransaction();
    auto rollback = undoOnError([this] {
        if (m_inTransaction)
            Rollback();
    });
    const int affected = executeOnce(sql, values);
    Commit();
    rollback.dismiss();
    return affected;
}

int Database::executeOnce(const QString& sql, const QVariantList& values)
{
    const CallWatch::Guard bounded(m_watch, m_limits.answerTimeoutMs);
    EngineStatement& query = prepared(sql);
    run(query, values);
    const int affected = query.numRowsAffected();
    query.finish();
    return affected;
}

void Database::executeControl(const QString& sql)
{
    if (!m_open)
        throw EngineError(QStringLiteral("The database is not open"));
    const CallWatch::Guard bounded(m_watch, m_limits.answerTimeoutMs);
    reconnectIfLost();
    ++m_statementsRun;
    if (const QSqlError error = runText(sql); error.isValid()) {
        if (connectionGone(error))
            loseConnection(error);
        fail(QStringLiteral("The database refused %1").arg(sql), error);
    }
}

// Transaction control cannot be a prepared statement on every server.
QSqlError Database::runText(const QString& sql)
{
    if (m_driver == Driver::Sqlite)
        return m_sqlite->run(sql);
    QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
    return query.exec(sql) ? QSqlError() : query.lastError();
}

void Database::holdReads()
{
    auto unhold = undoOnError([this] { --m_readHolds; });
    if (m_readHolds++ == 0 && m_open)
        beginHeldReads();
    unhold.dismiss();
}

void Database::beginHeldReads()
{
    if (m_readHolds == 0 || m_readsBegun || m_inTransaction || m_driver != Driver::Sqlite)
        return;
    executeControl(QStringLiteral("BEGIN"));
    m_readsBegun = true;
}

void Database::releaseReads()
{
    if (m_readHolds == 0 || --m_readHolds > 0 || !m_readsBegun)
        return;
    m_readsBegun = false;
    // A transaction that only read has nothing to keep: should COMMIT fail, ROLLBACK frees the
    // lock all the same.
    ++m_statementsRun;
    if (runText(QStringLiteral("COMMIT")).isValid())
        runText(QStringLiteral("ROLLBACK"));
}

void Database::StartTransaction()
{
    onConnectionThread([this] { startTransactionHere(); });
}

void Database::startTransactionHere()
{
    if (m_inTransaction)
        throw EngineError(QStringLiteral("A transaction is already active"));
    if (m_readsBegun)
        throw EngineError(QStringLiteral("A write cannot start while reads are held together"));
    m_xid.clear();
    m_wroteInTransaction = false;
    if (m_driver == Driver::Sqlite)
        refuseUnwritableFile();
    if (m_driver == Driver::Sqlite) {
        executeControl(QStringLiteral("BEGIN IMMEDIATE"));
    } else {
        // BEGIN changes nothing: after a restart of the server it goes on a new connection.
        const int losses = m_losses;
        try {
            executeControl(QStringLiteral("BEGIN"));
        } catch (const EngineError&) {
            if (m_losses == losses || m_watch.cut())
                throw;
            executeControl(QStringLiteral("BEGIN"));
        }
    }
    m_inTransaction = true;
}

// SQLite meets a read-only file or a full disk only at the first row written, where a caller
// may take the failure for its own; said before anything is written, it names the cause.
void Database::refuseUnwritableFile() const
{
    switch (checkWriteRoom(m_databaseFile)) {
    case WriteRoom::ReadOnly:
        throw EngineError(readOnlyMessage());
    case WriteRoom::DiskFull:
        throw EngineError(fullMessage());
    case WriteRoom::Writable:
        break;
    }
}

QString Database::readOnlyMessage() const
{
    return QStringLiteral("The database file \"%1\" cannot be written: it, its folder or its disk "
                          "is read-only. Nothing was written.")
        .arg(m_databaseFile);
}

QString Database::fullMessage() const
{
    return QStringLiteral("The database file \"%1\" cannot grow: its disk is full. Nothing was "
                          "written.")
        .arg(m_databaseFile);
}

void Database::Commit()
{
    onConnectionThread([this] { commitHere(); });
}

void Database::commitHere()
{
    if (m_driver != Driver::Postgres) {
        executeControl(QStringLiteral("COMMIT"));
        m_inTransaction = false;
        return;
    }
    // The transaction's number, by which a new connection can tell whether it committed: as the
    // locks gave it, or asked now. One that wrote nothing has nothing to settle.
    const QString given = std::exchange(m_xid, QString());
    QVariant xid;
    if (std::exchange(m_wroteInTransaction, false))
        xid =
            !given.isEmpty()
                ? QVariant(given)
                : selectValue(QStringLiteral("SELECT pg_current_xact_id_if_assigned()::text"), {});
    try {
        executeControl(QStringLiteral("COMMIT"));
    } catch (const EngineError&) {
        m_inTransaction = false;
        // Refused by the server, or lost before anything was written: the message stands.
        if (!m_lost || xid.isNull())
            throw;
        settleLostCommit(xid.toString());
        return;
    }
    m_inTransaction = false;
}

void Database::settleLostCommit(const QString& xid)
{
    const QString lostDetail = m_lostDetail;
    const qint64 oldPid = m_backendPid;
    QString status;
    try {
        reconnectIfLost();
        // The old session may still be waiting for the rest of its COMMIT; its transaction has
        // an outcome only once the session has ended. A desk may end its own role's sessions.
        if (oldPid > 0)
            selectValue(QStringLiteral("SELECT pg_terminate_backend(pid, 2000) "
                                       "FROM pg_stat_activity WHERE pid = ?"),
                        {oldPid});
        status = selectValue(QStringLiteral("SELECT pg_xact_status(?::xid8)"), {xid}).toString();
    } catch (const EngineError& error) {
        throw CommitOutcomeUnknown(
            QStringLiteral("The connection to the database server was lost before the server "
                           "confirmed the change, and the server cannot be asked whether it was "
                           "written: the outcome is unknown. When the server is back, look at "
                           "the rows before doing the action again. (%1; %2)")
                .arg(lostDetail, error.message()));
    }
    if (status == u"committed")
        return; // written: as if the answer had come
    if (status == u"aborted")
        throw EngineError(QStringLiteral("The connection to the database server was lost before "
                                         "the server confirmed the change. A new connection "
                                         "found it not written: nothing of this action was "
                                         "kept. (%1)")
                              .arg(lostDetail));
    throw CommitOutcomeUnknown(
        QStringLiteral("The connection to the database server was lost before the server "
                       "confirmed the change, and the server does not yet know whether it was "
                       "written: the outcome is unknown. Look at the rows before doing the "
                       "action again. (%1)")
            .arg(lostDetail));
}

void Database::Rollback()
{
    onConnectionThread([this] { rollbackHere(); }, true);
}

void Database::rollbackHere()
{
    m_inTransaction = false;
    m_xid.clear();
    m_wroteInTransaction = false;
    // A lost connection took its transaction with it.
    if (m_lost)
        return;
    if (!m_open)
        throw EngineError(QStringLiteral("The database is not open"));
    const CallWatch::Guard bounded(m_watch, m_limits.answerTimeoutMs);
    const QSqlError error = runText(QStringLiteral("ROLLBACK"));
    if (!error.isValid())
        return;
    // SQLite ends the transaction itself when a write meets a full disk or an I/O error;
    // nothing is left to undo then, and the error that did it has been reported.
    if (m_driver == Driver::Sqlite &&
        error.databaseText().contains(QStringLiteral("no transaction is active")))
        return;
    if (connectionGone(error)) {
        loseConnection(error);
        return;
    }
    fail(QStringLiteral("The database refused ROLLBACK"), error);
}

void Database::LockName(qint32 lockClass, const QString& name)
{
    if (!m_inTransaction)
        throw EngineError(QStringLiteral("A name lock needs a transaction"));
    // The two-key form: the class is a key of its own, so names of two classes never collide.
    if (m_driver == Driver::Postgres)
        selectOne(QStringLiteral("SELECT pg_advisory_xact_lock(?, hashtext(?))"),
                  {lockClass, name});
    // SQLite: the write lock taken by the transaction already serialises every writer.
}

void Database::LockNames(const QList<QPair<qint32, QString>>& names)
{
    if (!m_inTransaction)
        throw EngineError(QStringLiteral("A name lock needs a transaction"));
    if (m_driver != Driver::Postgres || names.isEmpty())
        return;
    // The server evaluates a select list from left to right, so the order given is kept. The
    // transaction's number comes with the locks (the transaction takes one now rather than at
    // its first write), so that the commit need not ask for it while the locks are held.
    QStringList calls;
    QVariantList values;
    for (const auto& [lockClass, name] : names) {
        calls << QStringLiteral("pg_advisory_xact_lock(?, hashtext(?))");
        values << lockClass << name;
    }
    calls << QStringLiteral("pg_current_xact_id()::text");
    const auto row =
        selectOne(QStringLiteral("SELECT ") + calls.join(QStringLiteral(", ")), values);
    if (row && !row->isEmpty())
        m_xid = row->constLast().toString();
}

QString Database::missingTableMessage(const QString& table) const
{
    return QStringLiteral("Table does not exist: %1 in %2%3")
        .arg(table, m_where,
             m_emptyFile ? QStringLiteral(" (an empty file, which holds no tables)") : QString());
}

void Database::fail(const QString& what, const QSqlError& error) const
{
    QString detail = error.databaseText().trimmed();
    if (detail.isEmpty())
        detail = error.text().trimmed();
    if (isBusy(m_driver, error))
        throw EngineError(QStringLiteral("The database is busy: another desk or program holds a "
                                         "lock on %1. Nothing was written; please try again. (%2)")
                              .arg(m_where, detail));
    // What SQLite says of its file, said with the file's name.
    const QString file = m_databaseFile;
    switch (m_driver == Driver::Sqlite ? sqliteCode(error) : -1) {
    case 8: // SQLITE_READONLY
        throw EngineError(readOnlyMessage());
    case 13: // SQLITE_FULL
        throw EngineError(fullMessage());
    case 26: // SQLITE_NOTADB
        throw EngineError(QStringLiteral("The file \"%1\" is not a SQLite database.").arg(file));
    case 11: // SQLITE_CORRUPT
        throw EngineError(
            QStringLiteral("The database file \"%1\" is damaged (%2).").arg(file, detail));
    case 10: // SQLITE_IOERR
        throw EngineError(QStringLiteral("The database file \"%1\" could not be read or written "
                                         "(%2).")
                              .arg(file, detail));
    case 14: // SQLITE_CANTOPEN
        throw EngineError(
            QStringLiteral("The database file \"%1\" cannot be opened (%2).").arg(file, detail));
    default:
        throw EngineError(QStringLiteral("%1: %2").arg(what, detail));
    }
}

} // namespace platform
