// Writing through the cursor: append, edit, post, cancel and delete of the current row.
#include "db/Table.h"

#include "db/DataSource.h"
#include "db/Database.h"
#include "db/EngineError.h"
#include "db/Session.h"
#include "db/TableCondition.h"

namespace platform
{

// m_row is left alone here, so Cancel falls back to the row held before, and Post still has that
// row's key if the new row lands outside the restriction.
void Table::Append()
{
    requireWritable();
    // Has to run before the next lines, which overwrite the m_buffer and m_modified that a pending
    // edit is written from.
    postIfEditing();
    m_buffer = Row(m_columns.size());
    m_modified = QList<bool>(m_columns.size(), false);
    m_state = State::Insert;
}

// Calling it again during an edit or insert changes nothing, so values already put in the buffer
// survive. m_row keeps the values as read, which Post needs for its WHERE.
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

// State and buffer are reset only after the statement succeeded. When it throws, the edit is still
// open and can be posted again or cancelled.
void Table::Post()
{
    if (m_state != State::Edit && m_state != State::Insert)
        return;
    QStringList columns;
    QStringList marks;
    QVariantList values;
    // The three lists grow together, so index i means the same column in each. Columns left
    // untouched are not named, which lets an insert take their defaults.
    for (int i = 0; i < m_columns.size(); ++i) {
        if (m_modified.at(i)) {
            columns << columnSql(i);
            marks << mark(m_buffer.at(i));
            values << m_buffer.at(i);
        }
    }
    // The written row comes back with the statement, as the cursor reads rows.
    std::optional<Row> written;
    if (m_state == State::Insert) {
        const QString sql =
            columns.isEmpty()
                ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES RETURNING %2")
                      .arg(m_quotedTable, m_selectList)
                : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) RETURNING %4")
                      .arg(m_quotedTable, columns.join(u", "), marks.join(u", "), m_selectList);
        written = selectRow(sql, values);
        if (!written)
            throw EngineError(QStringLiteral("The new row of %1 was not written").arg(m_tableName));
    } else if (!columns.isEmpty()) {
        // The row as it was read, not only where it was: a row changed or deleted since, or its
        // identity taken by a newer row, is not written over.
        const Condition cond = rowCondition(*m_row);
        QStringList sets;
        for (int i = 0; i < columns.size(); ++i)
            sets << columns.at(i) + QStringLiteral(" = ") + marks.at(i);
        const QString sql =
            QStringLiteral("UPDATE %1 SET %2%3 RETURNING %4")
                .arg(m_quotedTable, sets.join(u", "), cond.whereSql(), m_selectList);
        // The SET marks come before the WHERE marks in the text, so the values must be joined in
        // that order.
        written = selectRow(sql, values + cond.values);
        if (!written)
            throw changedByAnotherUser();
    } else {
        written = m_row;
    }
    // An edit that changes the link column from 5 to 7 under a link on 5 is written, but its row
    // is dropped here.
    if (written && !withinRestriction(*written))
        written.reset();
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

// During an insert only the unposted row is discarded. During an edit the changes are dropped and
// the row as last read is deleted.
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
    const Condition cond = rowCondition(*m_row);
    if (m_db->execute(QStringLiteral("DELETE FROM %1%2").arg(m_quotedTable, cond.whereSql()),
                      cond.values) != 1)
        throw changedByAnotherUser();
    // The old row's key still marks a position in the order after the row itself is gone.
    setRow(neighbourOf(keyOf(*m_row)));
    m_bof = !m_row;
    m_eof = !m_row;
    ++m_dataVersion;
    notify();
}

bool Table::withinRestriction(const Row& row) const
{
    if (m_linkColumn >= 0 && !sameValue(row.at(m_linkColumn), m_linkValue))
        return false;
    return !(m_filtered && m_filterColumn >= 0 &&
             !sameValue(row.at(m_filterColumn), m_filterValue));
}

// Only identity and checked columns count; rows that differ elsewhere still compare as the same.
bool Table::sameRow(const Row& a, const Row& b) const
{
    for (const QList<int>* columns : {&m_identity, &m_checked}) {
        for (int column : *columns) {
            if (!sameValue(a.at(column), b.at(column)))
                return false;
        }
    }
    return true;
}

EngineError Table::changedByAnotherUser() const
{
    return EngineError(
        QStringLiteral("Record changed or deleted by another user (%1)").arg(m_tableName));
}

} // namespace platform
