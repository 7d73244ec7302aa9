#pragma once

#include "db/Bookmark.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

#include "db/KeysetQuery.h"

namespace platform
{

class Database;
class DataSource;
class EngineError;
class Field;

// A navigational cursor over one table, ordered by an active index (a list of fields, the
// row identity appended so that the order is total). It never reads the table: every move is
// one or a few index seeks on the key of the row it stands on (keyset navigation), and it
// holds only that row. A restriction (a master link, a filter by one exact value) limits the
// rows it holds.
class Table : public QObject
{
    Q_OBJECT
public:
    enum class State { Inactive, Browse, Edit, Insert };
    using Row = QList<QVariant>;

    explicit Table(QObject* parent = nullptr);
    ~Table() override;

    // Definition
    void setSessionName(const QString& name) { m_sessionName = name; }
    void setDatabaseName(const QString& name) { m_databaseName = name; }
    void setTableName(const QString& name) { m_tableName = name; }
    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }
    QString TableName() const { return m_tableName; }
    // Field names separated by ";", matched without regard to case.
    void setIndexFieldNames(const QString& fields);
    QString IndexFieldNames() const { return m_indexFieldNames; }
    // Detail of a master cursor: holds the rows whose first index field equals the master's
    // field, and goes to its first row when the master comes to rest on another value.
    void setMasterSource(DataSource* master);
    void setMasterFields(const QString& masterField) { m_masterField = masterField; }
    // Fields whose values, as the cursor read them, a change or deletion of its row must still
    // find: a row changed by someone else in one of them is not written over.
    void setCheckedFields(const QString& fields);

    void Open();
    void Close();
    bool Active() const { return m_state != State::Inactive; }
    State state() const { return m_state; }

    // Navigation
    void First();
    void Last();
    void Next();
    void Prior();
    bool Bof() const { return m_bof; }
    bool Eof() const { return m_eof; }
    bool IsEmpty() const { return !m_row.has_value() && m_state != State::Insert; }
    bool FindKey(const QVariantList& values);
    void FindNearest(const QVariantList& values);
    int RecordCount();
    void Refresh();

    Bookmark GetBookmark() const;
    void GotoBookmark(const Bookmark& bookmark);
    // The same, read again; false (the cursor stays) when the row no longer exists. An empty
    // bookmark leaves the cursor where it is.
    bool Locate(const Bookmark& bookmark);
    void FreeBookmark(Bookmark& bookmark) { bookmark.identity.clear(); }

    // Restriction to rows whose field equals a value; the value is bound, never parsed.
    void setFilterEquals(const QString& field, const QVariant& value);
    void setFiltered(bool filtered);
    bool Filtered() const { return m_filtered; }

    // Writing
    void Append();
    void Edit();
    void Post();
    void Cancel();
    void Delete();
    // Whether two rows read by the cursor are the same stored row with the same checked values.
    bool sameRow(const Row& a, const Row& b) const;

    // Notifications
    void DisableControls() { ++m_disableCount; }
    void EnableControls();
    bool ControlsDisabled() const { return m_disableCount > 0; }

    Field FieldByName(const QString& name);
    // The row must outlive the field.
    Field FieldOf(const Row& row, const QString& name);
    QVariant value(int column) const;
    void setValue(int column, const QVariant& value);
    int columnIndex(const QString& name) const; // -1 when there is no such field
    QString columnName(int column) const { return m_columns.value(column); }

    Database* database() const { return m_db; }

    // Browsing without moving the cursor, for views that show many rows.
    const std::optional<Row>& currentRow() const { return m_row; }
    // Up to count rows after (or, nearest first, before) a row, read with one statement.
    QList<Row> rowsAfter(const Row& from, int count, bool ascending);
    // Rows next to an anchor of the active order, read with one statement: up to `before` rows
    // before it and up to `after` from it on (at a key: its own row too when inclusive).
    struct Window {
        QList<Row> before;    // ascending
        QList<Row> after;     // ascending
        bool atStart = false; // nothing lies before the rows read
        bool atEnd = false;   // nothing lies after them
    };
    Window readWindow(KeysetQuery::Anchor anchor, const QVariantList& key, bool inclusive,
                      int before, int after);
    // The key of a row in the active order, as readWindow takes it.
    QVariantList orderKeyOf(const Row& row) const { return keyOf(row); }
    // The number of rows, cheaply: exact for a restricted cursor or a table without a whole-number
    // identity, else the engine's estimate. exact tells which; fromSpan, whether the estimate is
    // only the span of the identity (no planner's figure to go by).
    qint64 estimatedRecordCount(bool* exact, bool* fromSpan = nullptr);
    // The number of rows the cursor holds, counted no further than `limit`.
    qint64 countUpTo(qint64 limit);
    // Keys spread over the active order, in that order, from a sample of rows read with one
    // statement and kept per order: the row at or after each of evenly spaced identities, so
    // that identities far apart still give keys all over the order. Empty when the identity is
    // not one whole number.
    const QList<QVariantList>& sampleKeys() { return sample().keys; }
    // The rows the cursor holds, judged by the share of the evenly spaced identities that exist;
    // -1 when fewer than half of them do (a span that is no guide to the count).
    qint64 sampledRecordCount();
    // Roughly where a row lies in the active order, from 0 to 1, judged against sampleKeys.
    double fractionOf(const Row& row);
    // Every row the cursor holds, in the active order, read with one statement.
    QList<Row> heldRows();
    // total: the number of rows when known (-1 otherwise), to count on the shorter side.
    qint64 rankOf(const Row& row, qint64 total = -1) { return rankOfKey(keyOf(row), total); }
    // The same for a key of the active order (orderKeyOf, sampleKeys): the rows before it.
    qint64 rankOfKey(const QVariantList& key, qint64 total = -1);
    // total: the number of rows when known (-1 otherwise), to start from the nearer end.
    std::optional<Row> rowAtRank(qint64 rank, qint64 total = -1);
    QVariantList identityOf(const Row& row) const;
    // Goes to a row read earlier or, when it no longer exists, to the row now in its place in
    // the order (the next one, else the one before), as Refresh does; the cursor's data version
    // then grows, since rows read with it may be gone too.
    void GotoRowOrItsPlace(const Row& row);
    // Goes to a row this cursor has just read (heldRows), without reading it again.
    void GotoReadRow(const Row& row);
    // Stands on no row, reading nothing: for a cursor that has just read its rows as none and
    // whose own writes since were undone. Its data version grows, as rows read since are gone.
    void GotoNoRow();
    // Grows whenever the rows the cursor holds may have changed (not on mere moves).
    quint64 dataVersion() const { return m_dataVersion; }

Q_SIGNALS:
    void changed();

private:
    struct Condition;

    void requireActive() const;
    void requireWritable() const;
    EngineError changedByAnotherUser() const;
    void postIfEditing();
    void linkToMaster();
    void resolveIndex();
    void setRow(std::optional<Row> row);
    bool readWholeFresh() const;
    void notify();

    QString columnSql(int column) const { return m_quoted.at(column); }
    void resolveColumns();
    QString mark(const QVariant& value) const;
    QString storedFormSql(int column) const;
    QString orderSql(int column, bool ascending) const;
    // The order of a key column for a statement that reads across empty values: they sort
    // lowest, as the cursor orders them, on PostgreSQL too.
    QString keyOrderSql(int keyPos, bool ascending) const;
    bool mayNotReadBack(int column, const QVariant& value) const;
    void addEquals(Condition& cond, int column, const QVariant& value) const;
    void addRestrictionEquals(Condition& cond, int column, const QVariant& value) const;
    std::optional<Row> selectRow(const QString& sql, const QVariantList& values);
    void keepRawTexts(Row& row) const;
    void keepRawText(Row& row, int column, const QVariant& raw) const;
    void addRestriction(Condition& cond) const;
    void addPrefix(Condition& cond, const QVariantList& prefix) const;
    Condition rowCondition(const Row& row) const;
    bool withinRestriction(const Row& row) const;
    QList<Row> fetchRows(const Condition& cond, int fromKey, bool ascending, int limit);
    std::optional<Row> fetchRow(const Condition& cond, int fromKey, bool ascending);
    std::optional<QVariant> fetchExtreme(const Condition& cond, int keyPos, bool ascending);
    std::optional<Row> edge(const QVariantList& prefix, bool ascending);
    std::optional<Row> after(const QVariantList& key, bool ascending);
    std::optional<Row> seekAfter(const QVariantList& key, bool ascending);
    bool keyNotNullFrom(int keyPos) const;
    std::optional<Row> rowByIdentity(const QVariantList& identity);
    std::optional<Row> neighbourOf(const QVariantList& key);
    QVariantList keyOf(const Row& row) const;
    std::optional<Row> rowAtRank(const QVariantList& prefix, qint64 rank, qint64 total);
    qint64 count(const Condition& cond);
    qint64 countBeside(const QVariantList& key, bool before);
    bool keyNullable(int keyPos) const;

    // definition
    QString m_sessionName;
    QString m_databaseName;
    QString m_tableName;
    QString m_indexFieldNames;
    QString m_masterField;
    QPointer<DataSource> m_master;
    bool m_readOnly = false;

    // resolved on Open
    Database* m_db = nullptr;
    QString m_sqlTable;
    QStringList m_columns; // actual names; a trailing rowid when the table has no key
    QStringList m_quoted;  // as the statements name them
    QString m_quotedTable;
    QList<bool> m_notNull;
    QList<bool> m_wholeNumbers; // columns that only hold whole numbers (a SQLite row key)
    QList<bool> m_untyped;      // SQLite columns that keep 8 and '8' apart
    QList<bool> m_cutTimes;     // PostgreSQL date-times and times, read to milliseconds
    bool m_syntheticRowId = false;
    QList<int> m_identity;
    QList<int> m_indexColumns;
    QList<int> m_key; // order: index columns not fixed by the restriction, then identity
    QString m_checkedFieldNames;
    QList<int> m_checked;
    // Columns also read in their stored form (SQLite: bytes; PostgreSQL: a date-time's text), so
    // that the keys and checked values are bound as stored; the select list names them after
    // the columns.
    QList<int> m_raw;
    QString m_selectList;

    // restriction
    int m_linkColumn = -1;
    QVariant m_linkValue;
    bool m_linked = false;
    int m_filterColumn = -1;
    QString m_filterField;
    QVariant m_filterValue;
    bool m_filtered = false;

    // position
    State m_state = State::Inactive;
    std::optional<Row> m_row;
    Row m_buffer;
    QList<bool> m_modified;
    bool m_bof = true;
    bool m_eof = true;
    // The row after the current one, read with it, while nothing has moved: Next needs no seek.
    struct {
        bool known = false;
        std::optional<Row> row;
    } m_ahead;
    // The rows First read whole, and the connection's statement count just after: until another
    // statement runs they are what heldRows would read, and Next walks them without a seek.
    static constexpr int kReadWhole = 32;
    struct {
        quint64 afterStatement = ~quint64(0);
        quint64 version = ~quint64(0);
        QList<Row> rows;
        int current = -1; // where the cursor stands among them, when it came there by a walk
    } m_readWhole;
    int m_disableCount = 0;
    quint64 m_dataVersion = 0;
    struct {
        quint64 version = ~quint64(0);
        qint64 total = -1;
        QVariantList key;
    } m_middle; // the key of the middle row, for rankOf
    bool m_numericIdentity = false;
    struct Sample {
        QList<QVariantList> keys;
        int hits = 0; // the evenly spaced identities that exist
    };
    const Sample& sample();
    QHash<QString, Sample> m_samples; // by order and restriction
};

// A field of the current row, read and written by name; or, made by FieldOf, a field of another
// row the cursor read, for reading only.
class Field
{
public:
    Field(Table* table, int column) : m_table(table), m_column(column) {}
    Field(Table* table, int column, const Table::Row& row)
        : m_table(table), m_column(column), m_row(&row)
    {
    }

    bool IsNull() const;
    QString AsString() const;
    // A whole number; an empty field or another value is an error, never 0.
    qint64 AsInteger() const;
    // A day; a stored value that is not one (or an empty field) is an error naming the table,
    // the field and the value, never an invalid date.
    QDate AsDateTime() const;
    QVariant AsVariant() const;

    void setAsString(const QString& text);
    void setAsInteger(qint64 value);
    void setAsDateTime(const QDate& day);
    void Clear();

private:
    QVariant value() const;
    Table& writable() const;

    Table* m_table;
    int m_column;
    const Table::Row* m_row = nullptr;
};

} // namespace platform
