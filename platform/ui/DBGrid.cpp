#include "ui/DBGrid.h"

#include "ui/Application.h"
#include "ui/GridHeader.h"

#include <QAbstractButton>
#include <QDate>
#include <QEvent>
#include <QHeaderView>
#include <QLocale>
#include <QPainter>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStyle>

namespace platform
{

DBGrid::DBGrid(QWidget* parent) : QTableView(parent)
{
    setHorizontalHeader(new GridHeader(Qt::Horizontal, this));
    setVerticalHeader(new GridHeader(Qt::Vertical, this));
    setModel(&m_model);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTabKeyNavigation(false);
    // By whole rows, whatever the style prefers: rows put in above the shown ones are made up
    // for by whole rows.
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setWordWrap(false);
    setShowGrid(true);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    verticalHeader()->setFixedWidth(12);
    verticalHeader()->setHighlightSections(false);
    // The corner above the indicator, drawn as the titles are: the style's own corner ignores
    // the colours it is given on some platforms.
    m_corner = findChild<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly);
    if (m_corner)
        m_corner->installEventFilter(this);
    connect(&m_model, &CursorModel::currentRowChanged, this, &DBGrid::followCursor);
    connect(&m_model, &CursorModel::currentRowRenumbered, this, &DBGrid::markCursor);
    connect(&m_model, &QAbstractItemModel::modelReset, this,
            [this] { followCursor(m_model.currentRow()); });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &DBGrid::fetchShown);
    // Rows put in or taken out above the shown ones (an estimate corrected as a scroll reads
    // past its ends) would move the screen by as many rows, skipping or repeating them.
    const auto rememberTop = [this] { m_topBefore = rowAt(0); };
    connect(&m_model, &QAbstractItemModel::rowsAboutToBeInserted, this, rememberTop);
    connect(&m_model, &QAbstractItemModel::rowsAboutToBeRemoved, this, rememberTop);
    connect(&m_model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) {
                keepShownRows(first, last - first + 1);
            });
    connect(&m_model, &QAbstractItemModel::rowsRemoved, this,
            [this](const QModelIndex&, int first, int last) {
                keepShownRows(first, -(last - first + 1));
            });
}

// Keeps the rows that were shown at the top after `count` rows came (or went, negative) at
// `first`.
void DBGrid::keepShownRows(int first, int count)
{
    const int top = m_topBefore;
    m_topBefore = -1;
    if (top < 0 || first > top)
        return;
    const int row = count > 0 ? top + count : qMax(first, top + count);
    if (row >= m_model.rowCount())
        return;
    // The scroll bar's range follows the rows only once the view lays them out.
    updateGeometries();
    const bool fetching = m_fetching;
    m_fetching = true; // the rows shown are the rows held: nothing to read
    const auto restore = qScopeGuard([&] { m_fetching = fetching; });
    scrollTo(m_model.index(row, qMax(0, currentIndex().column())), PositionAtTop);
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
    fitDateColumns();
    followCursor(m_model.currentRow());
}

int DBGrid::textRoom(int column) const
{
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    return columnWidth(column) - 2 * margin - (showGrid() ? 1 : 0);
}

int DBGrid::widestDay(const QString& format) const
{
    const QFontMetrics metrics = fontMetrics();
    const QLocale locale;
    int widest = 0;
    // Every day and month of a leap year, in two years of different digits.
    for (int year : {2000, 2088}) {
        for (QDate day(year, 1, 1); day.year() == year; day = day.addDays(1))
            widest = qMax(widest, metrics.horizontalAdvance(locale.toString(day, format)));
    }
    return widest;
}

// A day is always read whole: the locale's own short form where its widest day fits the
// columns, else the numeric ISO form, which reads the same in every language of the program
// and cannot be taken day for month; a column too narrow even for that grows to it.
void DBGrid::fitDateColumns()
{
    QList<int> dateColumns;
    const QList<GridColumn>& columns = m_model.columns();
    for (int i = 0; i < columns.size(); ++i) {
        if (columns.at(i).isDate)
            dateColumns << i;
    }
    if (dateColumns.isEmpty())
        return;
    const QString localForm = QLocale().dateFormat(QLocale::ShortFormat);
    const int localWidth = widestDay(localForm);
    bool fits = true;
    for (int column : std::as_const(dateColumns))
        fits = fits && localWidth <= textRoom(column);
    const QString form = fits ? localForm : QStringLiteral("yyyy-MM-dd");
    m_model.setDateFormat(fits ? QString() : form);
    const int width = widestDay(form);
    for (int column : std::as_const(dateColumns)) {
        const int missing = width - textRoom(column);
        if (missing > 0)
            setColumnWidth(column, columnWidth(column) + missing);
    }
}

bool DBGrid::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_corner && event->type() == QEvent::Paint) {
        QPainter painter(m_corner);
        GridHeader::paintFace(&painter, m_corner->rect());
        return true;
    }
    return QTableView::eventFilter(watched, event);
}

void DBGrid::changeEvent(QEvent* event)
{
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange ||
        event->type() == QEvent::LocaleChange)
        fitDateColumns();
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

// The cursor's row found at another row of the view while the operator scrolls: marked there,
// without taking the view back to it.
void DBGrid::markCursor(int row)
{
    if (row == currentIndex().row() || row >= m_model.rowCount())
        return;
    m_following = true;
    const bool scrolls = hasAutoScroll();
    setAutoScroll(false);
    const auto restore = qScopeGuard([&] {
        setAutoScroll(scrolls);
        m_following = false;
    });
    const int column = qMax(0, currentIndex().column());
    setCurrentIndex(row >= 0 ? m_model.index(row, column) : QModelIndex());
}

// Scrolled away from the cursor's row, which is then not marked, a key moves from that row
// (read again around it), not from the first row of the grid.
QModelIndex DBGrid::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    // Ctrl+Home and Ctrl+End go to the ends of the order, which the grid's first and last
    // rows are only once they have been read from there.
    if ((action == MoveHome || action == MoveEnd) && (modifiers & Qt::ControlModifier)) {
        int row = -1;
        Application::guard([&] { row = m_model.endRow(action == MoveEnd); });
        return row >= 0 ? m_model.index(row, qMax(0, currentIndex().column())) : QModelIndex();
    }
    if (!currentIndex().isValid())
        Application::guard([this] { m_model.sync(); });
    return QTableView::moveCursor(action, modifiers);
}

// The rows a scroll brings into view are read before they are painted, so that a count put
// right by them changes the grid before it is drawn rather than under the drawing.
void DBGrid::fetchShown()
{
    if (m_fetching)
        return;
    m_fetching = true;
    const auto done = qScopeGuard([this] { m_fetching = false; });
    const int top = rowAt(0);
    if (top < 0)
        return;
    int bottom = rowAt(viewport()->height() - 1);
    if (bottom < 0)
        bottom = m_model.rowCount() - 1;
    Application::guard([&] { m_model.fetchRows(top, bottom); });
}

void DBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    // The scroll to the new row may read rows that number the grid's rows afresh (rows put in
    // above it): the row is followed through that, or the cursor would land on another one.
    const QPersistentModelIndex target(current);
    const bool moved = current.row() != previous.row();
    QTableView::currentChanged(current, previous);
    if (m_following || !target.isValid() || !moved)
        return;
    Application::guard([&] { m_model.moveCursorTo(target.row()); });
    // A refused move leaves the grid on the cursor's row.
    if (m_model.currentRow() != target.row())
        followCursor(m_model.currentRow());
}

} // namespace platform
