#include "db/Database.h"

#include "db/EngineError.h"
#include "db/RawText.h"
#include "db/Session.h"

#include <QDate>
#include <QDateTime>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlIndex>
#include <QSqlQuery>
#include <QSqlRecord>

#include <atomic>

namespace platform
{

namespace
{

std::atomic<int> g_connectionCounter{0};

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

bool isBusy(const QSqlError& error)
{
    const QString code = error.nativeErrorCode();
    // SQLite: SQLITE_BUSY, SQLITE_LOCKED; PostgreSQL: lock_not_available, query_canceled
    return code == u"5" || code == u"6" || code == u"55P03" || code == u"57014";
}

} // namespace

struct Database::Statement {
    QSqlQuery query;
    int columns = -1; // known after the first row read
};

Database::Database(Session* session) : m_session(session)
{
    m_session->attach(this);
}

Database::~Database()
{
    Close();
    m_session->detach(this);
}

void Database::Open()
{
    if (m_open)
        return;
    QStringList paramLines;
    m_session->GetAliasParams(m_aliasName, paramLines);
    const QString driverName = m_session->GetAliasDriverName(m_aliasName).toUpper();
    const QHash<QString, QString> params = parseParams(paramLines);
    if (params.contains(QStringLiteral("lock_timeout_ms")))
        m_lockTimeoutMs = qBound(0, params.value(QStringLiteral("lock_timeout_ms")).toInt(), 60000);

    QString qtDriver;
    if (driverName == u"SQLITE") {
        m_driver = Driver::Sqlite;
        qtDriver = QStringLiteral("QSQLITE");
    } else if (driverName == u"POSTGRESQL" || driverName == u"POSTGRES" || driverName == u"PGSQL") {
        m_driver = Driver::Postgres;
        qtDriver = QStringLiteral("QPSQL");
    } else {
        throw EngineError(QStringLiteral("Alias %1 names the driver \"%2\", which this engine "
                                         "does not have (SQLITE or POSTGRESQL)")
                              .arg(m_aliasName, driverName));
    }
    if (!QSqlDatabase::isDriverAvailable(qtDriver))
        throw EngineError(QStringLiteral("The database driver %1 is not installed").arg(qtDriver));

    m_connectionName = QStringLiteral("badge-engine-%1").arg(++g_connectionCounter);
    QSqlDatabase db = QSqlDatabase::addDatabase(qtDriver, m_connectionName);
    const QString database = params.value(QStringLiteral("database"));
    if (m_driver == Driver::Sqlite) {
        // The engine never creates a database: a wrong path must not become an empty file.
        if (database.isEmpty() || !QFileInfo(database).isFile())
            throw EngineError(QStringLiteral("The database file \"%1\" of alias %2 does not exist")
                                  .arg(database, m_aliasName));
        db.setDatabaseName(database);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(m_lockTimeoutMs));
    } else {
        db.setDatabaseName(database);
        db.setHostName(params.value(QStringLiteral("host")));
        if (params.contains(QStringLiteral("port")))
            db.setPort(params.value(QStringLiteral("port")).toInt());
        db.setUserName(params.value(QStringLiteral("user")));
        QString password = params.value(QStringLiteral("password"));
        if (password.isEmpty() && !m_session->passwords().isEmpty())
            password = m_session->passwords().constFirst();
        db.setPassword(password);
        db.setConnectOptions(QStringLiteral("connect_timeout=5"));
    }
    if (!db.open()) {
        const QSqlError error = db.lastError();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connectionName);
        fail(QStringLiteral("Cannot open the database of alias %1").arg(m_aliasName), error);
    }
    m_open = true;
    if (m_driver == Driver::Postgres) {
        execute(QStringLiteral("SELECT set_config('lock_timeout', ?, false)"),
                {QStringLiteral("%1ms").arg(m_lockTimeoutMs)});
    }
}

void Database::Close()
{
    if (!m_open)
        return;
    if (m_inTransaction)
        Rollback();
    m_statements.clear();
    m_schemas.clear();
    {
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
    m_open = false;
}

QString Database::quoteIdentifier(const QString& name) const
{
    const QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    return db.driver()->escapeIdentifier(name, QSqlDriver::FieldName);
}

Database::TableSchema Database::schema(const QString& table)
{
    const QString key = table.toLower();
    if (const auto found = m_schemas.constFind(key); found != m_schemas.constEnd())
        return *found;
    const QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    TableSchema schema;
    for (const QString& name : db.tables()) {
        if (name.compare(table, Qt::CaseInsensitive) == 0) {
            schema.name = name;
            break;
        }
    }
    if (schema.name.isEmpty())
        return schema; // not kept: the table may be created later
    schema.record = std::make_shared<const QSqlRecord>(db.record(schema.name));
    schema.primaryIndex = std::make_shared<const QSqlIndex>(db.primaryIndex(schema.name));
    m_schemas.insert(key, schema);
    return schema;
}

Database::Statement& Database::prepared(const QString& sql)
{
    if (!m_open)
        throw EngineError(QStringLiteral("The database is not open"));
    auto found = m_statements.find(sql);
    if (found == m_statements.end()) {
        auto statement = std::make_shared<Statement>(
            Statement{QSqlQuery(QSqlDatabase::database(m_connectionName, false))});
        statement->query.setForwardOnly(true);
        if (!statement->query.prepare(sql))
            fail(QStringLiteral("Cannot prepare a statement"), statement->query.lastError());
        found = m_statements.insert(sql, statement);
    }
    return **found;
}

QVariant Database::toEngineValue(const QVariant& value) const
{
    if (m_driver != Driver::Sqlite || value.isNull())
        return value;
    // SQLite keeps days as ISO text, which sorts and compares as days do.
    if (value.typeId() == QMetaType::QDate)
        return value.toDate().toString(Qt::ISODate);
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime().toString(Qt::ISODate);
    // Bytes kept as stored go in as they are; the statement compares them as text.
    if (value.metaType() == QMetaType::fromType<RawText>())
        return value.value<RawText>().bytes;
    return value;
}

void Database::run(QSqlQuery& query, const QVariantList& values)
{
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, toEngineValue(values.at(i)));
    if (!query.exec()) {
        const QSqlError error = query.lastError();
        query.finish();
        fail(QStringLiteral("The database refused a statement"), error);
    }
}

Database::Row Database::readRow(Statement& statement)
{
    if (statement.columns < 0)
        statement.columns = statement.query.record().count();
    Row row;
    row.reserve(statement.columns);
    for (int i = 0; i < statement.columns; ++i)
        row.append(statement.query.value(i));
    return row;
}

std::optional<Database::Row> Database::selectOne(const QString& sql, const QVariantList& values)
{
    Statement& statement = prepared(sql);
    run(statement.query, values);
    std::optional<Row> row;
    if (statement.query.next())
        row = readRow(statement);
    statement.query.finish();
    return row;
}

QList<Database::Row> Database::selectRows(const QString& sql, const QVariantList& values, int limit)
{
    Statement& statement = prepared(sql);
    run(statement.query, values);
    QList<Row> rows;
    while (rows.size() < limit && statement.query.next())
        rows.append(readRow(statement));
    statement.query.finish();
    return rows;
}

QVariant Database::selectValue(const QString& sql, const QVariantList& values)
{
    const auto row = selectOne(sql, values);
    return row && !row->isEmpty() ? row->constFirst() : QVariant();
}

int Database::execute(const QString& sql, const QVariantList& values)
{
    QSqlQuery& query = prepared(sql).query;
    run(query, values);
    const int affected = query.numRowsAffected();
    query.finish();
    return affected;
}

void Database::executeControl(const QString& sql)
{
    if (!m_open)
        throw EngineError(QStringLiteral("The database is not open"));
    // Transaction control cannot be a prepared statement on every server.
    QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
    if (!query.exec(sql))
        fail(QStringLiteral("The database refused %1").arg(sql), query.lastError());
}

void Database::StartTransaction()
{
    if (m_inTransaction)
        throw EngineError(QStringLiteral("A transaction is already active"));
    executeControl(m_driver == Driver::Sqlite ? QStringLiteral("BEGIN IMMEDIATE")
                                              : QStringLiteral("BEGIN"));
    m_inTransaction = true;
}

void Database::Commit()
{
    executeControl(QStringLiteral("COMMIT"));
    m_inTransaction = false;
}

void Database::Rollback()
{
    m_inTransaction = false;
    executeControl(QStringLiteral("ROLLBACK"));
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

void Database::fail(const QString& what, const QSqlError& error) const
{
    QString detail = error.databaseText().trimmed();
    if (detail.isEmpty())
        detail = error.text().trimmed();
    if (isBusy(error))
        throw EngineError(QStringLiteral("The database is busy: another desk or program holds a "
                                         "lock on it. Nothing was written; please try again. (%1)")
                              .arg(detail));
    throw EngineError(QStringLiteral("%1: %2").arg(what, detail));
}

} // namespace platform
