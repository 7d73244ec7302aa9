#pragma once

#include "db/CallThread.h"
#include "db/CallWatch.h"
#include "db/EngineError.h"
#include "db/PostgresOptions.h"

#include <QHash>
#include <QPair>
#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

#include <atomic>
#include <memory>
#include <optional>

class QSqlDriver;
class QSqlRecord;
class QSqlIndex;

namespace platform
{

class Session;
struct FileCheck;
class EngineStatement;
class SqliteConnection;

// A call asked while the program waits for the database server's answer to another (by a timer
// or a paint): the connection has one call at a time.
class DatabaseBusy : public EngineError
{
public:
    DatabaseBusy();
};

// A connection opened on an alias of its session. Runs bound statements only, keeps them
// prepared between calls, and turns every failure into an EngineError. A PostgreSQL connection
// makes its calls on a thread of its own while the asking thread waits through the installed
// CallWaiter, so that a window can show the wait and let the operator give up; each public call
// is one wait, whatever number of statements it takes.
class Database
{
public:
    enum class Driver { Sqlite, Postgres };
    using Row = QList<QVariant>;

    explicit Database(Session* session);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    void setAliasName(const QString& alias) { m_aliasName = alias; }
    void setDatabaseName(const QString& name) { m_databaseName = name; }
    // Kept for the callers' shape: the password comes from the session, never from a prompt.
    void setLoginPrompt(bool) {}
    // The tables the program will open: their catalog is read once as the connection opens (on
    // SQLite beginning with the statement that checks the file), rather than per table later.
    void setTablesToOpen(const QStringList& tables) { m_tablesToOpen = tables; }
    const QString& AliasName() const { return m_aliasName; }
    const QString& DatabaseName() const { return m_databaseName; }

    void Open();
    void Close();
    bool Connected() const { return m_open; }
    Driver driver() const { return m_driver; }
    Session* session() const { return m_session; }

    // A table's name as the engine reads it (on PostgreSQL a dot in it names a schema).
    QString quoteIdentifier(const QString& name) const;
    // A column's name quoted whole on both engines: a dot or a quote in it is part of the name.
    QString quoteColumn(const QString& name) const;

    // What a cursor needs to know of a table, read once per connection.
    struct TableSchema {
        QString name; // the actual name; empty when there is no such table
        std::shared_ptr<const QSqlRecord> record;
        std::shared_ptr<const QSqlIndex> primaryIndex;
        // SQLite: the columns declared without a type (or as BLOB), which keep every value in
        // the form it was given: 8 and '8' are then two different values.
        QSet<QString> untypedColumns;
        // SQLite: the key is the one INTEGER column that is the row's number, never NULL.
        bool keyIsRowNumber = false;
    };
    // The table found without regard to case.
    TableSchema schema(const QString& table);
    // The error text for a table that schema() did not find, naming the database.
    QString missingTableMessage(const QString& table) const;

    // Bound statements. selectOne reads the first row and releases the statement at once,
    // so that no read lock outlives the call. A read outside a transaction that meets a
    // connection the server dropped is tried once more on a new connection. On PostgreSQL a
    // write outside a transaction runs in one of its own, so that a lost answer to it can be
    // settled (see Commit).
    std::optional<Row> selectOne(const QString& sql, const QVariantList& values);
    QList<Row> selectRows(const QString& sql, const QVariantList& values, int limit);
    QVariant selectValue(const QString& sql, const QVariantList& values);
    int execute(const QString& sql, const QVariantList& values);

    // A write transaction that the engine serialises with other writers: SQLite takes its
    // write lock at once; PostgreSQL writers serialise through LockName.
    void StartTransaction();
    // PostgreSQL: when the answer to COMMIT is lost, the outcome is read on a new connection:
    // written, the call returns as if the answer had come; not written, or not known because
    // the server cannot be reached, an EngineError says which.
    void Commit();
    void Rollback();
    bool InTransaction() const { return m_inTransaction.load(); }
    // Holds a lock on a name of a class until the transaction ends, so that writers deciding on
    // the same name take turns. Names of different classes never share a lock; take the
    // classes in one order everywhere. The engine's lock time-out bounds the wait.
    void LockName(qint32 lockClass, const QString& name);
    // Several name locks with one statement, taken in the order given. On PostgreSQL the same
    // statement gives the transaction its number, which Commit then needs not ask for.
    void LockNames(const QList<QPair<qint32, QString>>& names);

    // SQLite: the reads made between holdReads and the matching releaseReads share one read
    // transaction, so that the file is locked and checked once for all of them rather than once
    // per statement, and they see one state of it. Asked before the connection opens, it also
    // holds the catalog read as it opens. Nothing on PostgreSQL, where it would cost two more
    // round trips. No write may start or run while reads are held: it is refused.
    void holdReads();
    void releaseReads();

    // Whether calls run on the connection's own thread, where the asking thread waits for them
    // through the installed CallWaiter (PostgreSQL).
    bool callsWait() const { return m_callThread != nullptr; }

    // Statements sent to the server so far, transaction control included: round trips.
    quint64 statementsRun() const { return m_statementsRun.load(std::memory_order_relaxed); }

private:
    // evenAfterGiveUp: closing and rolling back go on after a given-up call of the same action.
    template <typename Work> auto onConnectionThread(Work&& work, bool evenAfterGiveUp = false);
    static QString givenUpMessage();
    void openHere(const QString& qtDriver, const QHash<QString, QString>& params);
    void openSqlite(const QString& file);
    void closeHere();
    TableSchema readSchema(const QString& table);
    void readCatalog(const QStringList& tables);
    void throwIfUnusable(const QString& file, const FileCheck& check) const;
    int executeHere(const QString& sql, const QVariantList& values);
    void startTransactionHere();
    void commitHere();
    void rollbackHere();
    EngineStatement& prepared(const QString& sql);
    int executeOnce(const QString& sql, const QVariantList& values);
    template <typename Read> auto readRetried(Read read);
    void settleLostCommit(const QString& xid);
    void rememberSocket();
    Row readRow(EngineStatement& statement);
    // A read that stopped on an error rather than at the end of its rows.
    void failIfReadFailed(EngineStatement& statement);
    void executeControl(const QString& sql);
    QSqlError runText(const QString& sql);
    void run(EngineStatement& query, const QVariantList& values);
    QVariant toEngineValue(const QVariant& value) const;
    void applySessionSettings();
    void beginHeldReads();
    // A connection that the server dropped or lost (a restart, a network cut) is reported once
    // for the statement that met it and opened again on the next use.
    bool connectionGone(const class QSqlError& error) const;
    [[noreturn]] void loseConnection(const class QSqlError& error);
    [[noreturn]] void throwLost() const;
    void reconnectIfLost();
    [[noreturn]] void fail(const QString& what, const class QSqlError& error) const;
    void refuseUnwritableFile() const;
    QString readOnlyMessage() const;
    QString fullMessage() const;

    Session* m_session;
    QString m_aliasName;
    QString m_databaseName;
    QString m_connectionName;
    QString m_databaseFile; // SQLite
    QString m_where;        // the database as messages name it
    bool m_emptyFile = false;
    Driver m_driver = Driver::Sqlite;
    bool m_open = false;
    std::atomic<bool> m_inTransaction{false};
    int m_readHolds = 0;
    bool m_readsBegun = false; // the read transaction of held reads is open
    bool m_lost = false;
    QString m_lostDetail;
    int m_lockTimeoutMs = 5000;
    // Read by the asking thread while the connection's thread may run a statement.
    std::atomic<quint64> m_statementsRun = 0;
    PostgresLimits m_limits;
    CallWatch m_watch;
    std::unique_ptr<CallThread> m_callThread; // PostgreSQL
    std::shared_ptr<bool> m_givenUpLatch = std::make_shared<bool>(false);
    QSqlDriver* m_quoting = nullptr; // PostgreSQL: escapes names; reads no connection state
    qint64 m_backendPid = 0;
    QString m_xid; // PostgreSQL: the transaction's number, once a statement of it gave it
    bool m_wroteInTransaction = false; // a statement other than a read ran in it
    int m_losses = 0;
    // PostgreSQL: the server found the plans it keeps of prepared statements no longer fitting
    // their tables (changed by ALTER TABLE); they are prepared anew from the next statement on.
    bool m_plansOutdated = false;
    std::unique_ptr<SqliteConnection> m_sqlite; // SQLite: SQLite's own calls, not Qt's driver
    QHash<QString, std::shared_ptr<EngineStatement>> m_statements;
    QHash<QString, TableSchema> m_schemas; // by lower-case name
    QStringList m_tableNames; // PostgreSQL: the catalog's list, asked once per connection
    QStringList m_tablesToOpen;
};

} // namespace platform
