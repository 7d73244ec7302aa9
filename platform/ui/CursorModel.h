#pragma once

#include "db/Table.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QPointer>

namespace platform
{

class DataSource;

struct GridColumn {
    QString field;
    int width = 64;
    QString title;
    bool isDate = false;
};

// The rows of a table cursor for a view, read in pages around what is shown and never as a
// whole. The view's current row is the cursor's current row, both ways.
class CursorModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit CursorModel(QObject* parent = nullptr);

    void setDataSource(DataSource* source);
    void setColumns(const QList<GridColumn>& columns);
    void setColumnTitle(int column, const QString& title);
    const QList<GridColumn>& columns() const { return m_columns; }
    // How date columns show a day (a QDate format); empty for the locale's short form.
    void setDateFormat(const QString& format);
    QString dateFormat() const;
    // The text of a day as a date column shows it.
    QString dayText(const QDate& day) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The view's row of the cursor's current row; -1 when it has none.
    int currentRow() const { return m_currentRow; }
    // Moves the cursor to the given row of the view.
    void moveCursorTo(int row);
    // Brings the model up to the cursor after a notification.
    void sync();

Q_SIGNALS:
    void currentRowChanged(int row);

private:
    static constexpr int kPageSize = 64;
    static constexpr int kMaxPages = 32;

    const Table::Row* rowAt(int row) const;
    void loadPage(int page) const;
    void seedPageAround(int row, const Table::Row& current);
    void remember(int page, QList<Table::Row> rows) const;
    QString identityKey(const Table::Row& row) const;
    Table* table() const;
    QVariant dateCell(const QVariant& value, int role) const;

    QPointer<DataSource> m_source;
    QList<GridColumn> m_columns;
    QList<int> m_fieldIndex;
    QString m_dateFormat;
    int m_count = 0;
    int m_currentRow = -1;
    quint64 m_version = ~quint64(0);
    mutable QHash<int, QList<Table::Row>> m_pages;
    mutable QList<int> m_pageUse; // least recently used first
    mutable QHash<QString, int> m_rowOfIdentity;
};

} // namespace platform
