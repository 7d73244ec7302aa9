#pragma once

#include "db/Table.h"
#include "ui/PageCache.h"

#include <QAbstractTableModel>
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
// whole. The view's current row is the cursor's current row, both ways. A cursor of up to
// exactCountLimit rows is counted and placed exactly; a bigger one shows as many rows as the
// engine estimates (no more than shownRowLimit: a view keeps a record per row it is told of),
// places a row by where its key falls in a sample of keys, and corrects the count when the rows
// read reach an end of the order.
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
    // The view's first or last row, read from that end of the order unless held from there;
    // -1 when there are no rows.
    int endRow(bool last);
    // Brings the model up to the cursor after a notification.
    void sync();
    // The rows the view is told of, and whether that is the cursor's exact count.
    qint64 rowsToShow(Table& t, bool& exact) const;
    // Reads what the rows [from, to] need before a view shows them.
    void fetchRows(int from, int to);
    void setExactCountLimit(int rows) { m_exactLimit = rows; }
    void setShownRowLimit(int rows) { m_shownLimit = rows; }
    // Whether rowCount is the exact number of rows.
    bool countIsExact() const { return m_exact; }

Q_SIGNALS:
    void currentRowChanged(int row);
    // The cursor's row did not move, but rows read far from it were numbered without it: it
    // shows at another row of the view, or (-1) at none while it is not held.
    void currentRowRenumbered(int row);

private:
    static constexpr int kPageSize = 64;
    static constexpr int kBusyRetryMs = 100;
    static constexpr int kMaxRows = 32 * kPageSize;

    const Table::Row* rowAt(int row) const;
    void load(int row) const;
    void anchorAt(int row) const;
    void readCountedPage(int pageStart, int sampled) const;
    int place(const Table::Row& current);
    bool countFits() const;
    void fitCount();
    void renumberCurrentRow() const;
    void everyRowChanged(); // the view paints every row again
    QStringList identities(const QList<Table::Row>& rows) const;
    QString identityKey(const Table::Row& row) const;
    Table* table() const;
    QVariant dateCell(const QVariant& value, int role) const;

    QPointer<DataSource> m_source;
    QList<GridColumn> m_columns;
    QList<int> m_fieldIndex;
    QString m_dateFormat;
    int m_count = 0;
    bool m_exact = true;
    int m_exactLimit = 20000;
    // A view lays out every row it is told of (a header section each, made afresh on every
    // reset): an estimate above this is shown as this many rows, placed by their share, and
    // grows as a walk goes past either end of them.
    int m_shownLimit = 100000;
    mutable int m_currentRow = -1;
    quint64 m_version = ~quint64(0);
    mutable PageCache m_cache;
    mutable bool m_fitPending = false;
    bool m_fitting = false;
    mutable bool m_readFailed = false; // shown once; read again after the next change
    mutable bool m_busyRetryPending = false;
};

} // namespace platform
