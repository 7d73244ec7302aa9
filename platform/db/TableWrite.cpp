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
                ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES RETURNING %2")
                      .arg(table, identity.join(u", "))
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
                cond.add(columnSql(column) + QStringLiteral(" = ?"), m_row->at(column));
            QStringList sets;
            for (const QString& column : std::as_const(columns))
                sets << column + QStringLiteral(" = ?");
            const QString sql =
                QStringLiteral("UPDATE %1 SET %2%3").arg(table, sets.join(u", "), cond.whereSql());
            if (m_db->execute(sql, values + cond.values) != 1)
                throw EngineError(
                    QStringLiteral("The row was changed or deleted by another user (%1)")
                        .arg(m_tableName));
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
        cond.add(columnSql(column) + QStringLiteral(" = ?"), m_row->at(column));
    m_db->execute(
        QStringLiteral("DELETE FROM %1%2").arg(m_db->quoteIdentifier(m_sqlTable), cond.whereSql()),
        cond.values);
    setRow(neighbourOf(keyOf(*m_row)));
    m_bof = !m_row;
    m_eof = !m_row;
    ++m_dataVersion;
    notify();
}

} // namespace platform
