// Writing through the cursor: append, edit, post, cancel and delete of the current row.
#include "db/Table.h"

#include "db/DataSource.h"
#include "db/Database.h"
#include "db/EngineError.h"
#include "db/Session.h"
#include "db/TableCondition.h"

namespace platform
{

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
    QStringList marks;
    QVariantList values;
    for (int i = 0; i < m_columns.size(); ++i) {
        if (m_modified.at(i)) {
            columns << columnSql(i);
            marks << mark(m_buffer.at(i));
            values << m_buffer.at(i);
        }
    }
    std::optional<Row> written;
    if (m_state == State::Insert) {
        QStringList identity;
        for (int column : std::as_const(m_identity))
            identity << columnSql(column);
        const QString sql = columns.isEmpty()
                                ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES RETURNING %2")
                                      .arg(m_quotedTable, identity.join(u", "))
                                : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) RETURNING %4")
                                      .arg(m_quotedTable, columns.join(u", "), marks.join(u", "),
                                           identity.join(u", "));
        const auto ids = m_db->selectOne(sql, values);
        if (!ids)
            throw EngineError(QStringLiteral("The new row of %1 was not written").arg(m_tableName));
        written = rowByIdentity(*ids);
    } else {
        if (!columns.isEmpty()) {
            // The row as it was read, not only where it was: a row changed or deleted since,
            // or its identity taken by a newer row, is not written over.
            const Condition cond = rowCondition(*m_row);
            QStringList sets;
            for (int i = 0; i < columns.size(); ++i)
                sets << columns.at(i) + QStringLiteral(" = ") + marks.at(i);
            const QString sql = QStringLiteral("UPDATE %1 SET %2%3")
                                    .arg(m_quotedTable, sets.join(u", "), cond.whereSql());
            if (m_db->execute(sql, values + cond.values) != 1)
                throw changedByAnotherUser();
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
    const Condition cond = rowCondition(*m_row);
    if (m_db->execute(QStringLiteral("DELETE FROM %1%2").arg(m_quotedTable, cond.whereSql()),
                      cond.values) != 1)
        throw changedByAnotherUser();
    setRow(neighbourOf(keyOf(*m_row)));
    m_bof = !m_row;
    m_eof = !m_row;
    ++m_dataVersion;
    notify();
}

bool Table::currentRowUnchanged()
{
    requireActive();
    if (!m_row)
        return RecordCount() == 0;
    const Condition cond = rowCondition(*m_row);
    return m_db
        ->selectOne(QStringLiteral("SELECT 1 FROM %1%2").arg(m_quotedTable, cond.whereSql()),
                    cond.values)
        .has_value();
}

EngineError Table::changedByAnotherUser() const
{
    return EngineError(
        QStringLiteral("Record changed or deleted by another user (%1)").arg(m_tableName));
}

} // namespace platform
