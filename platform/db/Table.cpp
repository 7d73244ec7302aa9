#include "db/Table.h"

#include "db/DataSource.h"
#include "db/Database.h"
#include "db/EngineError.h"
#include "db/Session.h"

#include <QSqlField>
#include <QSqlIndex>
#include <QSqlRecord>

namespace platform {

namespace {
const QString kRowId = QStringLiteral("rowid");

QString stripExtension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? name.left(dot) : name;
}

bool sameValue(const QVariant& a, const QVariant& b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() && b.isNull();
    return a == b || a.toString() == b.toString();
}
} // namespace

// A conjunction of SQL conditions and the values bound to their placeholders, in order.
struct Table::Condition {
    QStringList parts;
    QVariantList values;

    void add(const QString& part) { parts << part; }
    void add(const QString& part, const QVariant& value)
    {
        parts << part;
        values << value;
    }
    QString whereSql() const
    {
        return parts.isEmpty() ? QString() : QStringLiteral(" WHERE ") + parts.join(" AND ");
    }
};

Table::Table(QObject* parent) : QObject(parent) {}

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
    for (int i = 0; i < m_columns.size(); ++i) {
        if (m_columns.at(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

void Table::setMasterSource(DataSource* master)
{
    if (m_master)
        disconnect(m_master, nullptr, this, nullptr);
    m_master = master;
    if (m_master)
        connect(m_master, &DataSource::dataChanged, this, [this] {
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
    postIfEditing();
    try {
        resolveIndex();
    } catch (...) {
        m_indexFieldNames = previous; // an unknown field leaves the order in force
        resolveIndex();
        throw;
    }
    ++m_dataVersion;
    notify();
}

void Table::resolveIndex()
{
    m_indexColumns.clear();
    for (const QString& name : m_indexFieldNames.split(u';', Qt::SkipEmptyParts)) {
        const int column = columnIndex(name.trimmed());
        if (column < 0)
            throw EngineError(
                QStringLiteral("Field '%1' not found in table %2").arg(name.trimmed(), m_tableName));
        m_indexColumns << column;
    }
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
    const auto fixed = [this](int column) {
        return column == m_linkColumn || (m_filtered && column == m_filterColumn);
    };
    for (int column : std::as_const(m_indexColumns)) {
        if (!fixed(column) && !m_key.contains(column))
            m_key << column;
    }
    for (int column : std::as_const(m_identity)) {
        if (!m_key.contains(column))
            m_key << column;
    }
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
        throw EngineError(QStringLiteral("Table does not exist: %1").arg(m_tableName));
    m_sqlTable = schema.name;
    const QSqlRecord& record = *schema.record;
    m_columns.clear();
    m_notNull.clear();
    for (int i = 0; i < record.count(); ++i) {
        m_columns << record.fieldName(i);
        m_notNull << (record.field(i).requiredStatus() == QSqlField::Required);
    }
    m_identity.clear();
    m_syntheticRowId = false;
    const QSqlIndex& primary = *schema.primaryIndex;
    for (int i = 0; i < primary.count(); ++i)
        m_identity << columnIndex(primary.fieldName(i));
    if (m_identity.isEmpty() || m_identity.contains(-1)) {
        if (m_db->driver() != Database::Driver::Sqlite)
            throw EngineError(QStringLiteral("Table %1 has no primary key to identify its rows")
                                  .arg(m_tableName));
        m_identity = {int(m_columns.size())};
        m_columns << kRowId;
        m_syntheticRowId = true;
        m_notNull << true;
    }
    for (int column : std::as_const(m_identity))
        m_notNull[column] = true;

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
    m_state = State::Inactive;
    m_row.reset();
    m_buffer.clear();
    m_linked = false;
    m_db = nullptr;
}

void Table::linkToMaster()
{
    Table* master = m_master ? m_master->DataSet() : nullptr;
    QVariant value;
    if (master && master->Active() && !master->IsEmpty()) {
        const int masterColumn = master->columnIndex(m_masterField);
        if (masterColumn < 0)
            throw EngineError(QStringLiteral("Field '%1' not found in table %2")
                                  .arg(m_masterField, master->TableName()));
        value = master->value(masterColumn);
    }
    if (m_linked && sameValue(value, m_linkValue))
        return;
    postIfEditing();
    m_linkValue = value;
    m_linked = true;
    ++m_dataVersion;
    First();
}

QString Table::columnSql(int column) const
{
    // The engine's own row identity is a bare word, not a quoted column.
    if (m_syntheticRowId && column == m_columns.size() - 1)
        return kRowId;
    return m_db->quoteIdentifier(m_columns.at(column));
}

QString Table::columnsSql() const
{
    QStringList quoted;
    for (int i = 0; i < m_columns.size(); ++i)
        quoted << columnSql(i);
    return quoted.join(u", ");
}

void Table::addRestriction(Condition& cond) const
{
    if (m_linkColumn >= 0) {
        if (m_linkValue.isNull())
            cond.add(QStringLiteral("1 = 0")); // no master row: no detail rows
        else
            cond.add(m_db->quoteIdentifier(m_columns.at(m_linkColumn)) + QStringLiteral(" = ?"),
                     m_linkValue);
    }
    if (m_filtered && m_filterColumn >= 0) {
        const QString column = m_db->quoteIdentifier(m_columns.at(m_filterColumn));
        if (m_filterValue.isNull())
            cond.add(column + QStringLiteral(" IS NULL"));
        else
            cond.add(column + QStringLiteral(" = ?"), m_filterValue);
    }
}

void Table::addPrefix(Condition& cond, const QVariantList& prefix) const
{
    for (int i = 0; i < prefix.size(); ++i) {
        const QString column = columnSql(m_key.at(i));
        if (prefix.at(i).isNull())
            cond.add(column + QStringLiteral(" IS NULL"));
        else
            cond.add(column + QStringLiteral(" = ?"), prefix.at(i));
    }
}

bool Table::keyNullable(int keyPos) const
{
    return !m_notNull.at(m_key.at(keyPos));
}

std::optional<Table::Row> Table::fetchRow(const Condition& cond, int fromKey, bool ascending)
{
    QStringList order;
    for (int i = fromKey; i < m_key.size(); ++i)
        order << columnSql(m_key.at(i))
                     + (ascending ? QString() : QStringLiteral(" DESC"));
    if (order.isEmpty())
        order << QStringLiteral("1");
    const QString sql = QStringLiteral("SELECT %1 FROM %2%3 ORDER BY %4 LIMIT 1")
                            .arg(columnsSql(), m_db->quoteIdentifier(m_sqlTable), cond.whereSql(),
                                 order.join(u", "));
    return m_db->selectOne(sql, cond.values);
}

std::optional<QVariant> Table::fetchExtreme(const Condition& cond, int keyPos, bool ascending)
{
    const QString column = columnSql(m_key.at(keyPos));
    const QString sql = QStringLiteral("SELECT %1 FROM %2%3 ORDER BY %1%4 LIMIT 1")
                            .arg(column, m_db->quoteIdentifier(m_sqlTable), cond.whereSql(),
                                 ascending ? QString() : QStringLiteral(" DESC"));
    const auto row = m_db->selectOne(sql, cond.values);
    if (!row)
        return std::nullopt;
    return row->constFirst();
}

// First (or last) row whose leading key columns equal the prefix. Empty key values (NULL)
// sort before every other value.
std::optional<Table::Row> Table::edge(const QVariantList& prefix, bool ascending)
{
    const int m = int(prefix.size());
    bool restNotNull = true;
    for (int i = m; i < m_key.size(); ++i)
        restNotNull = restNotNull && !keyNullable(i);
    Condition cond;
    addRestriction(cond);
    addPrefix(cond, prefix);
    if (restNotNull)
        return fetchRow(cond, m, ascending);

    const QString column = columnSql(m_key.at(m));
    if (!keyNullable(m)) {
        const auto value = fetchExtreme(cond, m, ascending);
        return value ? edge(prefix + QVariantList{*value}, ascending) : std::nullopt;
    }
    const QVariantList withNull = prefix + QVariantList{QVariant()};
    if (ascending) {
        if (auto row = edge(withNull, true))
            return row;
    }
    cond.add(column + QStringLiteral(" IS NOT NULL"));
    if (const auto value = fetchExtreme(cond, m, ascending))
        return edge(prefix + QVariantList{*value}, ascending);
    return ascending ? std::nullopt : edge(withNull, false);
}

// The row that follows (or precedes) the given key in the active order.
std::optional<Table::Row> Table::after(const QVariantList& key, bool ascending)
{
    int tail = int(m_key.size());
    while (tail > 0 && !keyNullable(tail - 1))
        --tail;
    {
        Condition cond;
        addRestriction(cond);
        addPrefix(cond, key.mid(0, tail));
        QStringList columns;
        QStringList marks;
        for (int i = tail; i < m_key.size(); ++i) {
            columns << columnSql(m_key.at(i));
            marks << QStringLiteral("?");
        }
        const QString op = ascending ? QStringLiteral(" > ") : QStringLiteral(" < ");
        const QString part = columns.size() == 1
                                 ? columns.constFirst() + op + u'?'
                                 : u'(' + columns.join(u", ") + u')' + op + u'(' + marks.join(u", ") + u')';
        cond.parts << part;
        cond.values << key.mid(tail);
        if (auto row = fetchRow(cond, tail, ascending))
            return row;
    }
    for (int i = tail - 1; i >= 0; --i) {
        const QVariantList prefix = key.mid(0, i);
        const QString column = columnSql(m_key.at(i));
        Condition cond;
        addRestriction(cond);
        addPrefix(cond, prefix);
        if (ascending) {
            if (key.at(i).isNull())
                cond.add(column + QStringLiteral(" IS NOT NULL"));
            else
                cond.add(column + QStringLiteral(" > ?"), key.at(i));
            if (const auto value = fetchExtreme(cond, i, true))
                return edge(prefix + QVariantList{*value}, true);
        } else if (!key.at(i).isNull()) {
            cond.add(column + QStringLiteral(" < ?"), key.at(i));
            if (const auto value = fetchExtreme(cond, i, false))
                return edge(prefix + QVariantList{*value}, false);
            if (keyNullable(i)) {
                if (auto row = edge(prefix + QVariantList{QVariant()}, false))
                    return row;
            }
        }
    }
    return std::nullopt;
}

std::optional<Table::Row> Table::rowByIdentity(const QVariantList& identity)
{
    Condition cond;
    addRestriction(cond);
    for (int i = 0; i < m_identity.size(); ++i) {
        const int column = m_identity.at(i);
        cond.add(columnSql(column)
                     + QStringLiteral(" = ?"),
                 identity.at(i));
    }
    const QString sql = QStringLiteral("SELECT %1 FROM %2%3")
                            .arg(columnsSql(), m_db->quoteIdentifier(m_sqlTable), cond.whereSql());
    return m_db->selectOne(sql, cond.values);
}

std::optional<Table::Row> Table::neighbourOf(const QVariantList& key)
{
    if (auto row = after(key, true))
        return row;
    return after(key, false);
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
    m_row = std::move(row);
}

void Table::notify()
{
    if (m_disableCount == 0)
        Q_EMIT changed();
}

void Table::EnableControls()
{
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
    setRow(edge({}, true));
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
    if (auto row = after(keyOf(*m_row), true)) {
        setRow(std::move(row));
        m_bof = m_eof = false;
        notify();
    } else {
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
    if (values.isEmpty() || values.size() > m_key.size())
        throw EngineError(QStringLiteral("FindKey needs 1 to %1 values").arg(m_key.size()));
    auto row = edge(values, true);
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
    cond.add(columnSql(m_key.constFirst()) + QStringLiteral(" >= ?"),
             values.constFirst());
    if (const auto value = fetchExtreme(cond, 0, true)) {
        setRow(edge({*value}, true));
        m_bof = m_eof = false;
        notify();
    } else {
        Last();
    }
}

int Table::RecordCount()
{
    requireActive();
    Condition cond;
    addRestriction(cond);
    const QString sql = QStringLiteral("SELECT COUNT(*) FROM %1%2")
                            .arg(m_db->quoteIdentifier(m_sqlTable), cond.whereSql());
    const QVariant count = m_db->selectValue(sql, cond.values);
    return count.isValid() ? count.toInt() : -1;
}

void Table::Refresh()
{
    requireActive();
    postIfEditing();
    if (m_row) {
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
    return m_row ? Bookmark{identityOf(*m_row)} : Bookmark{};
}

void Table::GotoBookmark(const Bookmark& bookmark)
{
    requireActive();
    if (bookmark.isEmpty())
        return;
    postIfEditing();
    auto row = rowByIdentity(bookmark.identity);
    if (!row)
        throw EngineError(QStringLiteral("Record not found: the saved row no longer exists (%1)")
                              .arg(m_tableName));
    setRow(std::move(row));
    m_bof = m_eof = false;
    notify();
}

void Table::setFilterEquals(const QString& field, const QVariant& value)
{
    m_filterField = field;
    m_filterValue = value;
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
        resolveIndex();
        ++m_dataVersion;
        First();
    }
}

void Table::Append()
{
    requireWritable();
    postIfEditing();
    m_buffer = Row(m_columns.size());
    m_modified = QList<bool>(m_columns.size(), false);
    m_state = State::Insert;
}

void Table::Edit()
{
    requireWritable();
    if (m_state == State::Edit || m_state == State::Insert)
        return;
    if (!m_row)
        throw EngineError(QStringLiteral("Cannot edit: %1 has no current row").arg(m_tableName));
    m_buffer = *m_row;
    m_modified = QList<bool>(m_columns.size(), false);
    m_state = State::Edit;
}

void Table::Cancel()
{
    if (m_state == State::Edit || m_state == State::Insert)
        m_state = State::Browse;
    m_buffer.clear();
}

void Table::Post()
{
    if (m_state != State::Edit && m_state != State::Insert)
        return;
    QStringList columns;
    QVariantList values;
    for (int i = 0; i < m_columns.size(); ++i) {
        if (m_modified.at(i)) {
            columns << m_db->quoteIdentifier(m_columns.at(i));
            values << m_buffer.at(i);
        }
    }
    const QString table = m_db->quoteIdentifier(m_sqlTable);
    std::optional<Row> written;
    if (m_state == State::Insert) {
        QStringList identity;
        for (int column : std::as_const(m_identity))
            identity << columnSql(column);
        const QString sql =
            columns.isEmpty()
                ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES RETURNING %2").arg(table, identity.join(u", "))
                : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) RETURNING %4")
                      .arg(table, columns.join(u", "),
                           QStringList(columns.size(), QStringLiteral("?")).join(u", "),
                           identity.join(u", "));
        const auto ids = m_db->selectOne(sql, values);
        if (!ids)
            throw EngineError(QStringLiteral("The new row of %1 was not written").arg(m_tableName));
        written = rowByIdentity(*ids);
    } else {
        if (!columns.isEmpty()) {
            Condition cond;
            for (int column : std::as_const(m_identity))
                cond.add(columnSql(column)
                             + QStringLiteral(" = ?"),
                         m_row->at(column));
            QStringList sets;
            for (const QString& column : std::as_const(columns))
                sets << column + QStringLiteral(" = ?");
            const QString sql = QStringLiteral("UPDATE %1 SET %2%3").arg(table, sets.join(u", "), cond.whereSql());
            if (m_db->execute(sql, values + cond.values) != 1)
                throw EngineError(
                    QStringLiteral("The row was changed or deleted by another user (%1)").arg(m_tableName));
        }
        written = rowByIdentity(identityOf(*m_row));
    }
    m_state = State::Browse;
    m_buffer.clear();
    // A row written outside the restriction is no longer held.
    if (written) {
        setRow(std::move(written));
        m_bof = m_eof = false;
    } else if (m_row) {
        setRow(neighbourOf(keyOf(*m_row)));
    }
    ++m_dataVersion;
    notify();
}

void Table::Delete()
{
    requireWritable();
    if (m_state == State::Insert) {
        Cancel();
        return;
    }
    Cancel();
    if (!m_row)
        throw EngineError(QStringLiteral("Cannot delete: %1 has no current row").arg(m_tableName));
    Condition cond;
    for (int column : std::as_const(m_identity))
        cond.add(columnSql(column)
                     + QStringLiteral(" = ?"),
                 m_row->at(column));
    m_db->execute(QStringLiteral("DELETE FROM %1%2").arg(m_db->quoteIdentifier(m_sqlTable), cond.whereSql()),
                  cond.values);
    setRow(neighbourOf(keyOf(*m_row)));
    m_bof = !m_row;
    m_eof = !m_row;
    ++m_dataVersion;
    notify();
}

QVariant Table::value(int column) const
{
    if (m_state == State::Edit || m_state == State::Insert)
        return m_buffer.value(column);
    return m_row ? m_row->value(column) : QVariant();
}

void Table::setValue(int column, const QVariant& value)
{
    if (m_state != State::Edit && m_state != State::Insert)
        throw EngineError(QStringLiteral("%1 is not in edit or insert mode").arg(m_tableName));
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
        throw EngineError(QStringLiteral("Field '%1' not found in table %2").arg(name, m_tableName));
    return Field(this, column);
}

bool Field::IsNull() const
{
    const QVariant v = m_table->value(m_column);
    return v.isNull() || (v.typeId() == QMetaType::QString && v.toString().isEmpty());
}

QString Field::AsString() const
{
    const QVariant v = m_table->value(m_column);
    if (v.isNull())
        return {};
    if (v.typeId() == QMetaType::QDate)
        return v.toDate().toString(Qt::ISODate);
    return v.toString();
}

int Field::AsInteger() const
{
    return m_table->value(m_column).toInt();
}

QDate Field::AsDateTime() const
{
    const QVariant v = m_table->value(m_column);
    if (v.isNull())
        return {};
    if (v.typeId() == QMetaType::QDate)
        return v.toDate();
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime().date();
    return QDate::fromString(v.toString().left(10), Qt::ISODate);
}

QVariant Field::AsVariant() const
{
    return m_table->value(m_column);
}

void Field::setAsString(const QString& text)
{
    m_table->setValue(m_column, text);
}

void Field::setAsInteger(int value)
{
    m_table->setValue(m_column, value);
}

void Field::setAsDateTime(const QDate& day)
{
    m_table->setValue(m_column, day);
}

void Field::Clear()
{
    m_table->setValue(m_column, QVariant());
}

} // namespace platform

namespace platform {

QList<Table::Row> Table::rowsAfter(const Row& from, int count, bool ascending)
{
    requireActive();
    QList<Row> rows;
    QVariantList key = keyOf(from);
    while (rows.size() < count) {
        auto row = after(key, ascending);
        if (!row)
            break;
        key = keyOf(*row);
        rows.append(std::move(*row));
    }
    return rows;
}

// Rows on one side of the given key in the active order: for each key column, those that share
// the columns before it and sort lower (or higher) in it, empty values lowest.
qint64 Table::countBeside(const QVariantList& key, bool before)
{
    qint64 total = 0;
    for (int i = 0; i < m_key.size(); ++i) {
        Condition cond;
        addRestriction(cond);
        addPrefix(cond, key.mid(0, i));
        const QString column = columnSql(m_key.at(i));
        if (before) {
            if (key.at(i).isNull())
                continue;
            // Two counts rather than an OR, so that each is a range of the index.
            if (keyNullable(i)) {
                Condition nulls = cond;
                nulls.add(column + QStringLiteral(" IS NULL"));
                total += count(nulls);
            }
            cond.add(column + QStringLiteral(" < ?"), key.at(i));
        } else if (key.at(i).isNull()) {
            cond.add(column + QStringLiteral(" IS NOT NULL"));
        } else {
            cond.add(column + QStringLiteral(" > ?"), key.at(i));
        }
        total += count(cond);
    }
    return total;
}

namespace {
// Orders two keys roughly as the server does (empty values first). Only used to guess which
// side of a row holds fewer rows, so a collation that differs costs time, not correctness.
bool roughlyBefore(const QVariantList& a, const QVariantList& b)
{
    for (int i = 0; i < a.size() && i < b.size(); ++i) {
        const QVariant& x = a.at(i);
        const QVariant& y = b.at(i);
        if (x.isNull() || y.isNull()) {
            if (x.isNull() != y.isNull())
                return x.isNull();
            continue;
        }
        const QPartialOrdering order = QVariant::compare(x, y);
        if (order == QPartialOrdering::Less)
            return true;
        if (order == QPartialOrdering::Greater)
            return false;
        if (order == QPartialOrdering::Unordered) {
            const int byText = x.toString().compare(y.toString());
            if (byText != 0)
                return byText < 0;
        }
    }
    return false;
}
} // namespace

// The position of a row. The server counts rows one by one, so with the number of rows known
// the count runs on the side of the row that holds fewer of them, judged against the middle row.
qint64 Table::rankOf(const Row& row, qint64 total)
{
    requireActive();
    const QVariantList key = keyOf(row);
    if (total < 1000)
        return countBeside(key, true);
    if (m_middle.version != m_dataVersion || m_middle.total != total) {
        const auto middle = rowAtRank(total / 2, total);
        m_middle = {m_dataVersion, total, middle ? keyOf(*middle) : QVariantList()};
    }
    if (m_middle.key.isEmpty() || roughlyBefore(key, m_middle.key))
        return countBeside(key, true);
    return total - 1 - countBeside(key, false);
}

qint64 Table::count(const Condition& cond)
{
    const QString sql = QStringLiteral("SELECT COUNT(*) FROM %1%2")
                            .arg(m_db->quoteIdentifier(m_sqlTable), cond.whereSql());
    return m_db->selectValue(sql, cond.values).toLongLong();
}

std::optional<Table::Row> Table::rowAtRank(qint64 rank, qint64 total)
{
    requireActive();
    if (rank < 0 || (total >= 0 && rank >= total))
        return std::nullopt;
    return rowAtRank({}, rank, total);
}

// The row at a position of the order. The server skips rows one by one, so the skip starts
// from whichever end of the order is nearer when the number of rows is known.
std::optional<Table::Row> Table::rowAtRank(const QVariantList& prefix, qint64 rank, qint64 total)
{
    const int m = int(prefix.size());
    Condition cond;
    addRestriction(cond);
    addPrefix(cond, prefix);
    bool restNotNull = true;
    for (int i = m + 1; i < m_key.size(); ++i)
        restNotNull = restNotNull && !keyNullable(i);
    if (m < m_key.size() && keyNullable(m)) {
        Condition nulls = cond;
        const QString column = columnSql(m_key.at(m));
        nulls.add(column + QStringLiteral(" IS NULL"));
        const qint64 nullCount = count(nulls);
        if (rank < nullCount)
            return rowAtRank(prefix + QVariantList{QVariant()}, rank, nullCount);
        rank -= nullCount;
        if (total >= 0)
            total -= nullCount;
        cond.add(column + QStringLiteral(" IS NOT NULL"));
    }
    if (!restNotNull)
        total = -1; // later empty values are ordered by the server; only the forward skip holds
    const bool fromEnd = total >= 0 && rank * 2 > total;
    QStringList order;
    for (int i = m; i < m_key.size(); ++i)
        order << columnSql(m_key.at(i)) + (fromEnd ? QStringLiteral(" DESC") : QString());
    if (order.isEmpty())
        order << QStringLiteral("1");
    const QString sql = QStringLiteral("SELECT %1 FROM %2%3 ORDER BY %4 LIMIT 1 OFFSET ?")
                            .arg(columnsSql(), m_db->quoteIdentifier(m_sqlTable), cond.whereSql(),
                                 order.join(u", "));
    return m_db->selectOne(sql, cond.values + QVariantList{fromEnd ? total - 1 - rank : rank});
}

void Table::GotoRow(const Row& row)
{
    GotoBookmark(Bookmark{identityOf(row)});
}

} // namespace platform
