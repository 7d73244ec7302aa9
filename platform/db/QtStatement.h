/*
 * Puts a QSqlQuery behind the EngineStatement interface: binding, running, stepping and reading
 * values go straight to the query, which also holds the last error.
 */
#pragma once

#include "db/EngineStatement.h"

#include <QSqlQuery>

namespace platform
{

// A statement prepared through Qt's driver of a named connection.
class QtStatement final : public EngineStatement
{
public:
    // The query comes in already tied to its connection, and that tie decides which database the
    // statement runs on.
    explicit QtStatement(QSqlQuery query) : m_query(std::move(query)) {}
    const QString& sql() const override { return m_sql; }
    bool prepare(const QString& sql);
    void bindValue(int index, const QVariant& value) override { m_query.bindValue(index, value); }
    bool exec() override { return m_query.exec(); }
    bool next() override { return m_query.next(); }
    int columnCount() override;
    QVariant value(int column) const override { return m_query.value(column); }
    int numRowsAffected() override { return m_query.numRowsAffected(); }
    void finish() override { m_query.finish(); }
    QSqlError lastError() const override { return m_query.lastError(); }

private:
    QSqlQuery m_query;
    QString m_sql;
    int m_columns = -1;
};

} // namespace platform
