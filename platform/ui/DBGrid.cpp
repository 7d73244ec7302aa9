#include "ui/DBGrid.h"

#include "ui/Application.h"

#include <QHeaderView>

namespace platform
{

DBGrid::DBGrid(QWidget* parent) : QTableView(parent)
{
    setModel(&m_model);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTabKeyNavigation(false);
    setWordWrap(false);
    setShowGrid(true);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    verticalHeader()->setFixedWidth(12);
    verticalHeader()->setHighlightSections(false);
    // Titles and indicator on the classic active-caption blue, in caption-text white.
    setStyleSheet(
        QStringLiteral("QHeaderView::section { background-color: rgb(10, 36, 106); "
                       "color: white; border: 1px solid rgb(128, 128, 128); padding: 0 2px; }"
                       "QTableCornerButton::section { background-color: rgb(10, 36, 106); }"));
    connect(&m_model, &CursorModel::currentRowChanged, this, &DBGrid::followCursor);
    connect(&m_model, &QAbstractItemModel::modelReset, this,
            [this] { followCursor(m_model.currentRow()); });
}

void DBGrid::setDataSource(DataSource* source)
{
    m_model.setDataSource(source);
    followCursor(m_model.currentRow());
}

void DBGrid::setColumns(const QList<GridColumn>& columns)
{
    m_model.setColumns(columns);
    for (int i = 0; i < columns.size(); ++i)
        setColumnWidth(i, columns.at(i).width);
    followCursor(m_model.currentRow());
}

// Type-ahead would move the cursor to a row the operator did not choose (and OK then takes that
// row), and a string that matches nothing would read the whole table through the paged model.
void DBGrid::keyboardSearch(const QString& /*search*/) {}

void DBGrid::followCursor(int row)
{
    m_following = true;
    const int column = qMax(0, currentIndex().column());
    if (row >= 0) {
        const QModelIndex target = m_model.index(row, column);
        setCurrentIndex(target);
        scrollTo(target);
    } else {
        setCurrentIndex({});
    }
    m_following = false;
}

void DBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTableView::currentChanged(current, previous);
    if (m_following || !current.isValid() || current.row() == previous.row())
        return;
    Application::guard([&] { m_model.moveCursorTo(current.row()); });
    // A refused move leaves the grid on the cursor's row.
    if (m_model.currentRow() != current.row())
        followCursor(m_model.currentRow());
}

} // namespace platform
