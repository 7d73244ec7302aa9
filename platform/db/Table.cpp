#include "db/Table.h"

#include "core/UndoOnError.h"

#include "db/DataSource.h"
#include "db/Database.h"
#include "db/EngineError.h"
#include "db/RawText.h"
#include "db/Session.h"
#include "db/TableCondition.h"

#include <QScopeGuard>
#include <QSqlField>
#include <QSqlIndex>
#include <QSqlRecord>

#include <algorithm>

namespace platform
{

namespace
{
// SQLite's names for a row's own number, which a column of the same name hides.
const QStringList kRowIdNames = {QStringLiteral("rowid"), QStringLiteral("_rowid_"),
                                 QStringLiteral("oid")};

QString stripExtension(const QString& name)
{
    // A dot in first place is no extension: "cards.db" gives "cards", ".db" stays as it is.
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? name.left(dot) : name;
}

} // namespace

Table::Table(QObject* parent) : QObject(parent)
{
    // Lets a QVariant that holds a RawText convert with toString. Static, because Qt accepts a
    // converter for a pair of types only once.
    static const bool rawTextReads = QMetaType::registerConverter<RawText, QString>(
        [](const RawText& text) { return text.toString(); });
    Q_UNUSED(rawTextReads);
}

Table::~Table() = default;

void Table::requireActive() const
{
    if (m_state == State::Inactive)
        throw EngineError(QStringLiteral("Cannot perform this operation on a closed table (%1)")
                              .arg(m_tableName));
}

void Table::requireWritable() const
{
    requireActive();
    if (m_readOnly)
        throw EngineError(QStringLiteral("Cannot modify a read-only table (%1)").arg(m_tableName));
}

int Table::columnIndex(const QString& name) const
{
    // Covers the row number that Open may append as the last column. Callers use -1 as "not found"
    // and must test it before indexing.
    for (int i = 0; i < m_columns.size(); ++i) {
        if (m_columns.at(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

void Table::setMasterSource(DataSource* master)
{
    // The old source is disconnected before the pointer changes; otherwise its signals would go on
    // moving this cursor.
    if (m_master)
        disconnect(m_master, nullptr, this, nullptr);
    m_master = master;
    if (m_master)
        connect(m_master, &DataSource::dataChanged, this, [this] {
            // Tested when the signal comes, so a source may be set while the table is still
            // closed.
            if (Active())
                linkToMaster();
        });
}

void Table::setIndexFieldNames(const QString& fields)
{
    const QString previous = m_indexFieldNames;
    m_indexFieldNames = fields;
    if (!Active())
        return;
    // The pending edit is posted while the old order is still in force.
    postIfEditing();
    const QList<int> rawBefore = m_raw;
    // An unknown field leaves the order in force.
    // Restoring cannot fail on the order that resolved before, only on a bad filter field.
    auto restoreOnFailure = undoOnError([this, &previous] {
        m_indexFieldNames = previous;
        resolveIndex();
    });
    resolveIndex();
    restoreOnFailure.dismiss();
    // A new key column of the current row may hold a value it was not read as: read it.
    if (m_row) {
        // Only columns that have just joined m_raw matter, and of these only values that may
        // differ from their stored form. One read by identity renews the entire row, so the loop
        // ends at the first such column. The cursor stays on its row; what changes is which rows
        // are its neighbours.
        for (int column : std::as_const(m_raw)) {
            if (!rawBefore.contains(column) && mayNotReadBack(column, m_row->at(column))) {
                if (auto row = rowByIdentity(identityOf(*m_row)))
                    setRow(std::move(row));
                break;
            }
        }
    }
    ++m_dataVersion;
    notify();
}

void Table::setCheckedFields(const QString& fields)
{
    m_checkedFieldNames = fields;
    if (Active())
        resolveIndex();
}

void Table::resolveIndex()
{
    // The row read ahead was the next one in the old order.
    m_ahead = {};
    m_indexColumns.clear();
    for (const QString& name : m_indexFieldNames.split(u';', Qt::SkipEmptyParts)) {
        const int column = columnIndex(name.trimmed());
        if (column < 0)
            throw EngineError(QStringLiteral("Field '%1' not found in table %2")
                                  .arg(name.trimmed(), m_tableName));
        m_indexColumns << column;
    }
    // With a master, the first index column carries the link: for the index "Staff;Day" the cursor
    // is held to one Staff and ordered by Day.
    m_linkColumn = m_master && !m_indexColumns.isEmpty() ? m_indexColumns.constFirst() : -1;
    m_filterColumn = -1;
    if (!m_filterField.isEmpty()) {
        m_filterColumn = columnIndex(m_filterField);
        if (m_filterColumn < 0)
            throw EngineError(
                QStringLiteral("Field '%1' not found in table %2").arg(m_filterField, m_tableName));
    }
    // Columns that the restriction fixes to one value do not order anything.
    m_key.clear();
    // m_filterColumn stays set while the filter is off, so m_filtered has to be tested with it.
    const auto fixed = [this](int column) {
        return column == m_linkColumn || (m_filtered && column == m_filterColumn);
    };
    for (int column : std::as_const(m_indexColumns)) {
        if (!fixed(column) && !m_key.contains(column))
            m_key << column;
    }
    // The identity closes the key and makes it unique. Without it, a step from one of several rows
    // with equal index values could skip the others or come back to the same row.
    for (int column : std::as_const(m_identity)) {
        if (!m_key.contains(column))
            m_key << column;
    }
    m_checked.clear();
    for (const QString& name : m_checkedFieldNames.split(u';', Qt::SkipEmptyParts)) {
        const int column = columnIndex(name.trimmed());
        if (column < 0)
            throw EngineError(QStringLiteral("Field '%1' not found in table %2")
                                  .arg(name.trimmed(), m_tableName));
        m_checked << column;
    }
    resolveColumns();
}

// The select list: every column, then the stored form of the columns that are bound back (the
// key, the identity and the checked values), where the engine may read them as something else:
// SQLite text, PostgreSQL date-times.
void Table::resolveColumns()
{
    // The stored forms follow the plain columns in the order of m_raw: with 5 columns, the first
    // entry of m_raw is at place 5 of the select list and the second at 6. A column used in
    // several roles is listed once.
    m_raw.clear();
    const bool sqlite = m_db->driver() == Database::Driver::Sqlite;
    for (const QList<int>* columns : {&m_key, &m_identity, &m_checked}) {
        for (int column : *columns) {
            const bool mayDiffer = sqlite ? !m_wholeNumbers.at(column) : m_cutTimes.at(column);
            if (mayDiffer && !m_raw.contains(column))
                m_raw << column;
        }
    }
    QStringList list = m_quoted;
    for (int column : std::as_const(m_raw))
        list << storedFormSql(column);
    m_selectList = list.join(u", ");
}

QString Table::storedFormSql(int column) const
{
    // As a BLOB, SQLite hands over the bytes without decoding them; as TEXT, PostgreSQL writes the
    // time with its microseconds.
    return m_db->driver() == Database::Driver::Sqlite
               ? QStringLiteral("CAST(%1 AS BLOB)").arg(columnSql(column))
               : QStringLiteral("CAST(%1 AS TEXT)").arg(columnSql(column));
}

bool Table::mayNotReadBack(int column, const QVariant& value) const
{
    // On SQLite the value itself decides, on PostgreSQL the column's type, where NULL has nothing
    // to lose.
    if (m_db->driver() == Database::Driver::Sqlite)
        return beyondAscii(value);
    return m_cutTimes.at(column) && !value.isNull();
}

void Table::Open()
{
    if (Active())
        return;
    Session* session = Session::find(m_sessionName);
    if (!session)
        throw EngineError(QStringLiteral("Session '%1' does not exist").arg(m_sessionName));
    m_db = session->databaseFor(m_databaseName);
    const Database::TableSchema schema = m_db->schema(stripExtension(m_tableName));
    if (schema.name.isEmpty())
        throw EngineError(m_db->missingTableMessage(m_tableName));
    m_sqlTable = schema.name;
    m_quotedTable = m_db->quoteIdentifier(m_sqlTable);
    const QSqlRecord& record = *schema.record;
    m_columns.clear();
    m_quoted.clear();
    m_notNull.clear();
    m_wholeNumbers.clear();
    m_untyped.clear();
    m_cutTimes.clear();
    const bool postgres = m_db->driver() == Database::Driver::Postgres;
    for (int i = 0; i < record.count(); ++i) {
        const QSqlField field = record.field(i);
        const QString name = field.name();
        m_columns << name;
        m_quoted << m_db->quoteColumn(name);
        m_notNull << (field.requiredStatus() == QSqlField::Required);
        m_wholeNumbers << false;
        m_untyped << (!schema.untypedColumns.isEmpty() &&
                      schema.untypedColumns.contains(name.toLower()));
        // The server keeps microseconds; a day has none to lose.
        const int type = field.metaType().id();
        m_cutTimes << (postgres && (type == QMetaType::QDateTime || type == QMetaType::QTime));
    }
    m_identity.clear();
    m_syntheticRowId = false;
    const QSqlIndex& primary = *schema.primaryIndex;
    for (int i = 0; i < primary.count(); ++i)
        m_identity << columnIndex(primary.fieldName(i));
    const bool sqlite = m_db->driver() == Database::Driver::Sqlite;
    const bool keyed = !m_identity.isEmpty() && !m_identity.contains(-1);
    // SQLite lets a declared key hold NULL in each column not declared NOT NULL, but for the
    // INTEGER key that is the row's number, and two rows whose keys hold NULL have the same key.
    const bool keyMayHoldNull = sqlite && keyed && !schema.keyIsRowNumber &&
                                std::any_of(m_identity.cbegin(), m_identity.cend(),
                                            [this](int column) { return !m_notNull.at(column); });
    // A column named rowid would be taken for the row's number, and a write by it could reach
    // several rows: another of SQLite's names for the number, one no column hides.
    QString rowId;
    for (const QString& name : kRowIdNames) {
        if (sqlite && (!keyed || keyMayHoldNull) && columnIndex(name) < 0) {
            rowId = name;
            break;
        }
    }
    if (!keyed || (keyMayHoldNull && !rowId.isEmpty())) {
        if (!sqlite)
            throw EngineError(QStringLiteral("Table %1 has no primary key to identify its rows")
                                  .arg(m_tableName));
        if (rowId.isEmpty())
            throw EngineError(QStringLiteral("Table %1 has no primary key, and its columns named "
                                             "rowid, _rowid_ and oid hide the number of its rows")
                                  .arg(m_tableName));
        // A key that may hold NULL still orders the rows; the row's number after it tells apart
        // the rows whose keys are the same.
        if (!keyed)
            m_identity.clear();
        m_identity << int(m_columns.size());
        m_columns << rowId;
        // The engine's own row identity is a bare word, not a quoted column.
        m_quoted << rowId;
        m_syntheticRowId = true;
        m_notNull << true;
        m_wholeNumbers << true;
        m_untyped << false;
        m_cutTimes << false;
    } else if (sqlite && schema.keyIsRowNumber) {
        m_wholeNumbers[m_identity.constFirst()] = true; // the row's number holds whole numbers
    }
    if (!(keyMayHoldNull && m_syntheticRowId)) {
        for (int column : std::as_const(m_identity))
            m_notNull[column] = true;
    }
    m_numericIdentity = m_syntheticRowId ? m_identity.size() == 1 : schema.keyIsRowNumber;
    // SQLite keeps any value in a key that is not the row's number, whatever its declared type.
    if (!sqlite && m_identity.size() == 1) {
        const int type = record.field(m_identity.constFirst()).metaType().id();
        m_numericIdentity = type == QMetaType::Int || type == QMetaType::LongLong ||
                            type == QMetaType::UInt || type == QMetaType::ULongLong;
    }
    m_samples.clear();

    resolveIndex();
    m_state = State::Browse;
    m_linked = false;
    ++m_dataVersion;
    if (m_master)
        linkToMaster();
    else
        First();
}

void Table::Close()
{
    // An edit in progress is dropped, not posted. The connection is only forgotten here, not
    // closed, as it may serve other tables.
    m_state = State::Inactive;
    m_row.reset();
    m_buffer.clear();
    m_linked = false;
    m_db = nullptr;
}

void Table::linkToMaster()
{
    Table* master = m_master ? m_master->DataSet() : nullptr;
    // Stays invalid when there is no master or it is closed or empty; that too is a link value,
    // stored and compared like others.
    QVariant value;
    if (master && master->Active() && !master->IsEmpty()) {
        const int masterColumn = master->columnIndex(m_masterField);
        if (masterColumn < 0)
            throw EngineError(QStringLiteral("Field '%1' not found in table %2")
                                  .arg(m_masterField, master->TableName()));
        value = master->value(masterColumn);
    }
    // A master that moves between rows with the same link value leaves this cursor where it is.
    // m_linked tells a first link from a repeated one, since an invalid value could equal the
    // initial m_linkValue.
    if (m_linked && sameValue(value, m_linkValue))
        return;
    // Comes before the new link value is stored, so that the edit is posted under the master row
    // it was made for.
    postIfEditing();
    m_linkValue = value;
    m_linked = true;
    ++m_dataVersion;
    First();
}

QVariantList Table::keyOf(const Row& row) const
{
    QVariantList key;
    for (int column : m_key)
        key << row.at(column);
    return key;
}

QVariantList Table::identityOf(const Row& row) const
{
    QVariantList identity;
    for (int column : m_identity)
        identity << row.at(column);
    return identity;
}

void Table::setRow(std::optional<Row> row)
{
    // Any change of row drops the row read ahead and the place among the rows read whole. A caller
    // that wants to keep either, as First and Next do, must set it again after this call.
    m_row = std::move(row);
    m_ahead = {};
    m_readWhole.current = -1;
}

bool Table::readWholeFresh() const
{
    // The rows hold only while the connection's statement count has not moved since they were
    // read, the version is the same and no edit is open. A statement of another table on the same
    // connection is enough to make them stale.
    return m_readWhole.afterStatement == m_db->statementsRun() &&
           m_readWhole.version == m_dataVersion && m_state == State::Browse;
}

void Table::notify()
{
    if (m_disableCount == 0)
        Q_EMIT changed();
}

void Table::EnableControls()
{
    // Calls nest: only the one that brings the count to 0 signals, once for all that happened
    // meanwhile and even if nothing did. A surplus call does nothing.
    if (m_disableCount > 0 && --m_disableCount == 0)
        Q_EMIT changed();
}

void Table::postIfEditing()
{
    if (m_state == State::Edit || m_state == State::Insert)
        Post();
}

void Table::First()
{
    requireActive();
    postIfEditing();
    if ((m_filtered || m_linkColumn >= 0) && keyNotNullFrom(0)) {
        // A restricted cursor holds few rows (a staff member's cards, one card number's rows):
        // they are read whole with the first, when there are few enough, so that a walk over
        // them seeks less and what is decided on all of them (heldRows) needs no second read.
        Condition cond;
        addRestriction(cond);
        // One row more than the limit is asked for: if it comes, there are too many rows and the
        // set is not kept as whole.
        QList<Row> rows = fetchRows(cond, 0, true, kReadWhole + 1);
        setRow(rows.isEmpty() ? std::nullopt : std::optional<Row>(rows.constFirst()));
        // A filtered cursor is usually walked at once: the row after the first, read
        // with it, is its next row. A following cursor may be walked much later, after other
        // desks' changes: only rows still fresh are walked without a seek.
        if (m_filtered)
            m_ahead = {true, rows.size() > 1 ? std::optional<Row>(rows.at(1)) : std::nullopt};
        // Last, because it moves the rows away that the lines above copy from. The 0 is the
        // current row's place among them.
        if (rows.size() <= kReadWhole)
            m_readWhole = {m_db->statementsRun(), m_dataVersion, std::move(rows), 0};
    } else {
        setRow(edge({}, true));
    }
    // An empty cursor is at both ends at once.
    m_bof = true;
    m_eof = !m_row;
    notify();
}

void Table::Last()
{
    requireActive();
    postIfEditing();
    setRow(edge({}, false));
    m_eof = true;
    m_bof = !m_row;
    notify();
}

void Table::Next()
{
    requireActive();
    postIfEditing();
    if (!m_row) {
        m_bof = m_eof = true;
        return;
    }
    // Walking the rows First read whole: no seek while they are fresh.
    const int held = m_readWhole.current >= 0 && readWholeFresh() ? m_readWhole.current : -1;
    std::optional<Row> row;
    if (held >= 0) {
        if (held + 1 < m_readWhole.rows.size())
            row = m_readWhole.rows.at(held + 1);
    } else if (m_ahead.known) {
        // A row read ahead serves one step; the step after it seeks again.
        row = std::move(m_ahead.row);
        m_ahead = {};
    } else {
        row = after(keyOf(*m_row), true);
    }
    if (row) {
        setRow(std::move(row));
        if (held >= 0)
            m_readWhole.current = held + 1;
        m_bof = m_eof = false;
        notify();
    } else {
        // The current row stays in place at the end; only the flag tells that there was no further
        // one.
        m_eof = true;
    }
}

void Table::Prior()
{
    requireActive();
    postIfEditing();
    if (!m_row) {
        m_bof = m_eof = true;
        return;
    }
    // Stepping back seeks in the database even when rows are held, and a successful step gives up
    // the place among them, so a following Next seeks too.
    if (auto row = after(keyOf(*m_row), false)) {
        setRow(std::move(row));
        m_bof = m_eof = false;
        notify();
    } else {
        m_bof = true;
    }
}

bool Table::FindKey(const QVariantList& values)
{
    requireActive();
    postIfEditing();
    // The values match the leading key columns in order, and fewer than the full key will do.
    // Columns fixed by the link or filter are not in the key and take no value; identity columns
    // are, so an index on Day over an identity Id accepts one or two.
    if (values.isEmpty() || values.size() > m_key.size())
        throw EngineError(QStringLiteral("FindKey needs 1 to %1 values").arg(m_key.size()));
    auto row = edge(values, true);
    // A miss leaves the row and both flags as they were.
    if (!row)
        return false;
    setRow(std::move(row));
    m_bof = m_eof = false;
    notify();
    return true;
}

void Table::FindNearest(const QVariantList& values)
{
    requireActive();
    postIfEditing();
    if (values.isEmpty() || m_key.isEmpty())
        return;
    Condition cond;
    addRestriction(cond);
    cond.add(columnSql(m_key.constFirst()) + QStringLiteral(" >= ?"), values.constFirst());
    // The condition leaves out empty first values; with no empty value after them the first row
    // of the condition is the one, read at once.
    std::optional<Row> row;
    if (keyNotNullFrom(1))
        row = fetchRow(cond, 0, true);
    else if (const auto value = fetchExtreme(cond, 0, true))
        row = edge({*value}, true);
    if (row) {
        setRow(std::move(row));
        m_bof = m_eof = false;
        notify();
    } else {
        // Beyond the highest value the cursor goes to the last row, with m_eof set.
        Last();
    }
}

int Table::RecordCount()
{
    requireActive();
    Condition cond;
    addRestriction(cond);
    // Counts in the database under the link and filter, at a query per call; -1 means that no
    // count came back.
    const QString sql =
        QStringLiteral("SELECT COUNT(*) FROM %1%2").arg(m_quotedTable, cond.whereSql());
    const QVariant count = m_db->selectValue(sql, cond.values);
    return count.isValid() ? count.toInt() : -1;
}

void Table::Refresh()
{
    requireActive();
    postIfEditing();
    if (m_row) {
        // The row is sought by identity, so it is found even if its index values have changed. If
        // it is gone, the cursor settles on a neighbour of the key the old row had, which is why
        // m_row is replaced only afterwards.
        auto row = rowByIdentity(identityOf(*m_row));
        setRow(row ? std::move(row) : neighbourOf(keyOf(*m_row)));
    } else {
        setRow(edge({}, true));
    }
    ++m_dataVersion;
    notify();
}

Bookmark Table::GetBookmark() const
{
    requireActive();
    // Holds the identity, not a position, so it outlives a change of order. Without a current row
    // it is empty, and Locate takes an empty one as found and does not move.
    return m_row ? Bookmark{identityOf(*m_row)} : Bookmark{};
}

void Table::GotoBookmark(const Bookmark& bookmark)
{
    if (!Locate(bookmark))
        throw EngineError(QStringLiteral("Record not found: the saved row no longer exists (%1)")
                              .arg(m_tableName));
}

bool Table::Locate(const Bookmark& bookmark)
{
    requireActive();
    if (bookmark.isEmpty())
        return true;
    postIfEditing();
    auto row = rowByIdentity(bookmark.identity);
    if (!row)
        return false;
    setRow(std::move(row));
    m_bof = m_eof = false;
    notify();
    return true;
}

void Table::setFilterEquals(const QString& field, const QVariant& value)
{
    m_filterField = field;
    m_filterValue = value;
    // While the filter is off the field is only noted; an unknown name is reported when the filter
    // is switched on or the table is opened.
    if (Active() && m_filtered) {
        resolveIndex();
        ++m_dataVersion;
        First();
    }
}

void Table::setFiltered(bool filtered)
{
    if (filtered == m_filtered)
        return; // a new filter value while filtered has re-selected already
    m_filtered = filtered;
    if (Active()) {
        // The filter column leaves the ordering part of the key or returns to it, so the key is
        // built anew before First seeks by it.
        resolveIndex();
        ++m_dataVersion;
        First();
    }
}

QVariant Table::value(int column) const
{
    // While editing, reads see the buffer with its unposted values, not the row.
    if (m_state == State::Edit || m_state == State::Insert)
        return m_buffer.value(column);
    return m_row ? m_row->value(column) : QVariant();
}

void Table::setValue(int column, const QVariant& value)
{
    if (m_state != State::Edit && m_state != State::Insert)
        throw EngineError(QStringLiteral("%1 is not in edit or insert mode").arg(m_tableName));
    // The row number, when there is one, is the last column; it identifies the row and is no
    // stored field.
    if (m_syntheticRowId && column == m_columns.size() - 1)
        throw EngineError(QStringLiteral("The row identity cannot be written"));
    m_buffer[column] = value;
    m_modified[column] = true;
}

Field Table::FieldByName(const QString& name)
{
    requireActive();
    const int column = columnIndex(name);
    if (column < 0)
        throw EngineError(
            QStringLiteral("Field '%1' not found in table %2").arg(name, m_tableName));
    return Field(this, column);
}

Field Table::FieldOf(const Row& row, const QString& name)
{
    FieldByName(name); // the same checks
    return Field(this, columnIndex(name), row);
}
void Table::GotoRowOrItsPlace(const Row& row)
{
    if (Locate(Bookmark{identityOf(row)}))
        return;
    setRow(neighbourOf(keyOf(row)));
    m_bof = m_eof = !m_row;
    ++m_dataVersion;
    notify();
}

void Table::GotoReadRow(const Row& row)
{
    requireActive();
    postIfEditing();
    // The row is taken as it was read, without a query, so this is the one check that it belongs
    // to the current link and filter.
    if (!withinRestriction(row))
        throw EngineError(
            QStringLiteral("The row is not one this cursor holds (%1)").arg(m_tableName));
    setRow(row);
    m_bof = m_eof = false;
    notify();
}

void Table::GotoNoRow()
{
    requireActive();
    postIfEditing();
    setRow(std::nullopt);
    m_bof = m_eof = true;
    ++m_dataVersion;
    notify();
}

} // namespace platform
