#include "ui/CursorModel.h"

#include "db/CallWaiter.h"
#include "db/DataSource.h"
#include "db/Database.h"
#include "db/Day.h"
#include "db/RawText.h"
#include "ui/Application.h"

#include <QColor>
#include <QDate>
#include <QLocale>
#include <QScopeGuard>
#include <QTimer>

#include <limits>
#include <stdexcept>

namespace platform
{

CursorModel::CursorModel(QObject* parent) : QAbstractTableModel(parent) {}

Table* CursorModel::table() const
{
    return m_source ? m_source->DataSet() : nullptr;
}

void CursorModel::setDataSource(DataSource* source)
{
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    if (m_source)
        connect(m_source, &DataSource::dataChanged, this,
                [this] { Application::guard([this] { sync(); }); });
    m_version = ~quint64(0);
    Application::guard([this] { sync(); });
}

void CursorModel::setColumns(const QList<GridColumn>& columns)
{
    beginResetModel();
    m_columns = columns;
    m_fieldIndex.clear();
    m_version = ~quint64(0);
    endResetModel();
    Application::guard([this] { sync(); });
}

void CursorModel::setColumnTitle(int column, const QString& title)
{
    if (column < 0 || column >= m_columns.size())
        return;
    m_columns[column].title = title;
    Q_EMIT headerDataChanged(Qt::Horizontal, column, column);
}

int CursorModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_count;
}

int CursorModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QString CursorModel::identityKey(const Table::Row& row) const
{
    QStringList parts;
    for (const QVariant& v : table()->identityOf(row))
        parts << v.toString();
    return parts.join(QChar(0x1f));
}

QStringList CursorModel::identities(const QList<Table::Row>& rows) const
{
    QStringList keys;
    for (const Table::Row& row : rows)
        keys << identityKey(row);
    return keys;
}

// A row next to the rows held grows them by a page read from their edge; any other row starts
// a new stretch there.
void CursorModel::load(int row) const
{
    Table* t = table();
    if (!m_cache.isEmpty() && !m_cache.atEnd() && row >= m_cache.end() &&
        row < m_cache.end() + kPageSize) {
        const QList<Table::Row> rows =
            t->rowsAfter(*m_cache.row(m_cache.end() - 1), kPageSize, true);
        m_cache.append(rows, identities(rows), rows.size() < kPageSize);
    } else if (!m_cache.isEmpty() && !m_cache.atStart() && row < m_cache.first() &&
               row >= m_cache.first() - kPageSize) {
        const Table::Window window =
            t->readWindow(KeysetQuery::Anchor::Key, t->orderKeyOf(*m_cache.row(m_cache.first())),
                          false, kPageSize, 0);
        m_cache.prepend(window.before, identities(window.before), window.atStart);
    } else {
        anchorAt(row);
    }
    m_cache.trim(row, kMaxRows);
}

// A stretch away from the rows held: the ends of the order are read from the ends, a row in
// between from the sampled key at its share of the rows.
void CursorModel::anchorAt(int row) const
{
    Table* t = table();
    using Anchor = KeysetQuery::Anchor;
    if (row < kPageSize) {
        const Table::Window window = t->readWindow(Anchor::Start, {}, false, 0, kPageSize);
        m_cache.reset(0, window.after, identities(window.after), true, window.atEnd);
        return;
    }
    const int pageStart = row - row % kPageSize;
    const QList<QVariantList>& keys = t->sampleKeys();
    Table::Window window;
    if (row < m_count - kPageSize && !keys.isEmpty()) {
        const int sampled =
            qBound(0, int(double(pageStart) / m_count * keys.size()), int(keys.size()) - 1);
        if (m_exact) {
            readCountedPage(pageStart, sampled);
            return;
        }
        window = t->readWindow(Anchor::Key, keys.at(sampled), true, 0, kPageSize);
    } else if (row < m_count - kPageSize) {
        // Without a sample only a counted cursor gets here, and a counted cursor is small.
        if (auto found = t->rowAtRank(pageStart, m_count)) {
            window.after = t->rowsAfter(*found, kPageSize - 1, true);
            window.after.prepend(*found);
            window.atEnd = window.after.size() < kPageSize;
        }
    }
    if (window.after.isEmpty()) {
        window = t->readWindow(Anchor::End, {}, false, kPageSize, 0);
        // Counted rows are numbered by rank, which rows deleted since the count have changed.
        const int first = m_exact && !window.before.isEmpty()
                              ? int(t->rankOf(window.before.constFirst()))
                              : m_count - int(window.before.size());
        m_cache.reset(first, window.before, identities(window.before), window.atStart, true);
        return;
    }
    const int first = m_exact ? int(t->rankOf(window.after.constFirst())) : pageStart;
    m_cache.reset(first, window.after, identities(window.after), first == 0, window.atEnd);
}

// A counted cursor numbers its rows by rank, so the page asked for must hold the rows of those
// very ranks: it is read on from the nearest sampled key ranked at or before it.
void CursorModel::readCountedPage(int pageStart, int sampled) const
{
    Table* t = table();
    const QList<QVariantList>& keys = t->sampleKeys();
    qint64 rank = 0;
    for (int step = 1; sampled >= 0; step *= 2) {
        // Counted from the start: a sampled row gone since, or a count grown since, cannot
        // shift the page.
        rank = t->rankOfKey(keys.at(sampled));
        if (rank <= pageStart)
            break;
        sampled = sampled > 0 ? qMax(0, sampled - step) : -1;
    }
    const int skip = sampled >= 0 ? int(pageStart - rank) : pageStart;
    using Anchor = KeysetQuery::Anchor;
    const Table::Window window =
        sampled >= 0 ? t->readWindow(Anchor::Key, keys.at(sampled), true, 0, skip + kPageSize)
                     : t->readWindow(Anchor::Start, {}, false, 0, skip + kPageSize);
    const QList<Table::Row> rows = window.after.mid(skip);
    m_cache.reset(pageStart, rows, identities(rows), pageStart == 0, window.atEnd);
}

// The stretch read where the cursor now stands: its row, half a page before it and a page from
// it, in one statement.
int CursorModel::place(const Table::Row& current)
{
    Table* t = table();
    int at = 0;
    if (m_exact)
        at = int(t->rankOf(current));
    else
        at = qBound(0, int(t->fractionOf(current) * m_count), qMax(0, m_count - 1));
    const Table::Window window = t->readWindow(KeysetQuery::Anchor::Key, t->orderKeyOf(current),
                                               true, kPageSize / 2, kPageSize);
    const QList<Table::Row> rows = window.before + window.after;
    m_cache.reset(at - int(window.before.size()), rows, identities(rows), window.atStart,
                  window.atEnd);
    fitCount();
    if (!m_exact && m_count > 0) {
        // Rows the view showed moved: it paints them again, from what is held now.
        m_fitting = true;
        const auto shown = qScopeGuard([this] { m_fitting = false; });
        everyRowChanged();
    }
    return m_cache.find(identityKey(current));
}

bool CursorModel::countFits() const
{
    // Nothing read. A stretch read empty at an end says that the rows end there: rows deleted
    // since they were counted, or an estimate above them.
    if (m_cache.isEmpty() && !m_cache.atStart() && !m_cache.atEnd())
        return true;
    if (m_cache.atStart() ? m_cache.first() != 0 : m_cache.first() <= 0)
        return false;
    return m_cache.atEnd() ? m_cache.end() == m_count : m_cache.end() < m_count;
}

// Where the rows read reach an end of the order, the grid's rows are made to end there too; an
// estimate that fell short gets room for the rows not yet read.
void CursorModel::fitCount()
{
    m_fitPending = false;
    if (countFits())
        return;
    // Views read rows while rows come and go: they get what is held, and nothing is read.
    m_fitting = true;
    const auto fitted = qScopeGuard([this] { m_fitting = false; });
    const int start = m_cache.atStart() ? 0 : qMax(m_cache.first(), kPageSize);
    const int moveBy = start - m_cache.first();
    if (moveBy > 0) {
        beginInsertRows({}, 0, moveBy - 1);
        m_count += moveBy;
        m_cache.shift(moveBy);
        if (m_currentRow >= 0)
            m_currentRow += moveBy;
        endInsertRows();
    } else if (moveBy < 0) {
        beginRemoveRows({}, 0, -moveBy - 1);
        m_count += moveBy;
        m_cache.shift(moveBy);
        if (m_currentRow >= 0)
            m_currentRow = qMax(-1, m_currentRow + moveBy);
        endRemoveRows();
    }
    const int end = m_cache.atEnd() ? m_cache.end() : qMax(m_count, m_cache.end() + kPageSize);
    if (end > m_count) {
        beginInsertRows({}, m_count, end - 1);
        m_count = end;
        endInsertRows();
    } else if (end < m_count) {
        beginRemoveRows({}, end, m_count - 1);
        m_count = end;
        if (m_currentRow >= end)
            m_currentRow = -1;
        endRemoveRows();
    }
}

const Table::Row* CursorModel::rowAt(int row) const
{
    if (!table() || row < 0 || row >= m_count || m_readFailed)
        return nullptr;
    if (!m_cache.contains(row) && !m_fitting) {
        try {
            load(row);
        } catch (const DatabaseBusy&) {
            // Painted while the program waits for another call: blank, and asked again soon.
            if (m_busyRetryPending)
                return nullptr;
            m_busyRetryPending = true;
            QTimer::singleShot(kBusyRetryMs, const_cast<CursorModel*>(this), [this] {
                m_busyRetryPending = false;
                const_cast<CursorModel*>(this)->everyRowChanged();
            });
            return nullptr;
        } catch (const std::exception& error) {
            // A view asks while painting: the rows stay blank, and the error is shown once the
            // painting is over.
            m_readFailed = true;
            QTimer::singleShot(0, [message = QString::fromStdString(error.what())] {
                Application::HandleException(std::runtime_error(message.toStdString()));
            });
            return nullptr;
        }
        renumberCurrentRow();
        // The count is put right once the view has done painting, not under it.
        if (!m_fitPending && !countFits()) {
            m_fitPending = true;
            QMetaObject::invokeMethod(
                const_cast<CursorModel*>(this),
                [this] { const_cast<CursorModel*>(this)->fitCount(); }, Qt::QueuedConnection);
        }
    }
    return m_cache.row(row);
}

void CursorModel::fetchRows(int from, int to)
{
    for (int row = qMax(0, from); row <= to && row < m_count && !m_readFailed; ++row) {
        if (!m_cache.contains(row)) {
            load(row);
            renumberCurrentRow();
        }
    }
    fitCount();
}

// Rows of an estimated count are numbered by the stretch that holds them, so a stretch read far
// from the cursor's row numbers other rows where it stood: the cursor's row is found again by its
// identity, and the view told after it has done painting.
void CursorModel::renumberCurrentRow() const
{
    if (m_exact)
        return; // numbered by their place in the order, which a read does not change
    const std::optional<Table::Row>& current = table()->currentRow();
    const int at = current ? m_cache.find(identityKey(*current)) : -1;
    if (at == m_currentRow)
        return;
    const int previous = m_currentRow;
    m_currentRow = at;
    QMetaObject::invokeMethod(
        const_cast<CursorModel*>(this),
        [this, previous] {
            auto* self = const_cast<CursorModel*>(this);
            for (int row : {previous, m_currentRow}) {
                if (row >= 0 && row < m_count)
                    Q_EMIT self->headerDataChanged(Qt::Vertical, row, row);
            }
            Q_EMIT self->currentRowRenumbered(m_currentRow);
        },
        Qt::QueuedConnection);
}

void CursorModel::setDateFormat(const QString& format)
{
    if (format == m_dateFormat)
        return;
    m_dateFormat = format;
    everyRowChanged();
}

QString CursorModel::dateFormat() const
{
    return m_dateFormat.isEmpty() ? QLocale().dateFormat(QLocale::ShortFormat) : m_dateFormat;
}

QString CursorModel::dayText(const QDate& day) const
{
    return QLocale().toString(day, dateFormat());
}

// An empty day means a card not returned, so a value the engine cannot read as a day is never
// shown empty: it shows as stored, behind a mark, in red.
QVariant CursorModel::dateCell(const QVariant& value, int role) const
{
    const bool empty =
        value.isNull() || (value.typeId() == QMetaType::QString && value.toString().isEmpty());
    const QDate day = empty ? QDate() : readDay(value);
    const bool unreadable = !empty && !day.isValid();
    if (role == Qt::ForegroundRole)
        return unreadable ? QVariant(QColor(Qt::red)) : QVariant();
    QString stored;
    if (unreadable) {
        if (value.metaType() == QMetaType::fromType<RawText>())
            stored = value.value<RawText>().toString();
        else if (value.typeId() == QMetaType::QDate || value.typeId() == QMetaType::QDateTime)
            stored = QStringLiteral("(not a day)"); // the driver kept nothing of what it read
        else
            stored = value.toString();
    }
    if (role == Qt::ToolTipRole)
        return unreadable ? QVariant(QStringLiteral("Not a day: \"%1\"").arg(stored)) : QVariant();
    if (empty)
        return QString();
    return unreadable ? QStringLiteral("? ") + stored : dayText(day);
}

QVariant CursorModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.column() >= m_fieldIndex.size())
        return {};
    if (role == Qt::BackgroundRole)
        return QColor(212, 208, 200); // the classic inactive-caption-text grey
    const bool isDate = m_columns.at(index.column()).isDate;
    if (role != Qt::DisplayRole &&
        !(isDate && (role == Qt::ForegroundRole || role == Qt::ToolTipRole)))
        return {};
    // Asked while a view paints: a slow server holds the window here, within the engine's
    // bounds, rather than run an event loop inside the painting.
    const CallWaiter::Blocking noEventLoop;
    const Table::Row* row = rowAt(index.row());
    const int field = m_fieldIndex.at(index.column());
    if (!row || field < 0)
        return {};
    const QVariant value = row->value(field);
    if (isDate)
        return dateCell(value, role);
    if (value.isNull())
        return QString();
    return value.toString();
}

QVariant CursorModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal) {
        if (role == Qt::DisplayRole && section < m_columns.size())
            return m_columns.at(section).title;
        return {};
    }
    if (role == Qt::DisplayRole)
        return section == m_currentRow ? QStringLiteral("\u25B6") : QString();
    return {};
}

void CursorModel::everyRowChanged()
{
    if (m_count > 0)
        Q_EMIT dataChanged(index(0, 0), index(m_count - 1, qMax(0, columnCount() - 1)));
}

qint64 CursorModel::rowsToShow(Table& t, bool& exact) const
{
    exact = true;
    bool fromSpan = false;
    qint64 count = t.estimatedRecordCount(&exact, &fromSpan);
    if (!exact && count < m_exactLimit) {
        count = qMax(0, t.RecordCount());
        exact = true;
    } else if (!exact) {
        // An estimate can be far above the rows there are (one identity far from the others):
        // a cursor that holds few rows is counted after all, unless a dense sample of its
        // identities shows it holds far more.
        const qint64 sampled = t.sampledRecordCount();
        if (sampled < 0 || sampled <= 2 * qint64(m_exactLimit)) {
            const qint64 few = t.countUpTo(m_exactLimit + 1);
            if (few <= m_exactLimit) {
                count = few;
                exact = true;
            } else if (sampled < 0 && fromSpan) {
                // Identities far apart: the span is no guide, and a view told of a span of
                // billions lays out billions of rows. The rows are counted, and still placed
                // by their share. The planner's figure, where there is one, is kept instead.
                count = t.RecordCount();
            }
        }
    }
    if (!exact)
        count = qMin(count, qint64(m_shownLimit));
    return qBound(qint64(0), count, qint64(std::numeric_limits<int>::max()));
}

void CursorModel::sync()
{
    Table* t = table();
    if (!t || !t->Active()) {
        if (m_count != 0 || m_currentRow != -1) {
            beginResetModel();
            m_count = 0;
            m_currentRow = -1;
            m_cache.clear();
            endResetModel();
        }
        return;
    }
    if (t->dataVersion() != m_version || m_fieldIndex.size() != m_columns.size()) {
        // Read before the reset begins, so that a read that fails ends no reset half-way; the
        // rows held then belong to the cursor's earlier state, and are blank until the next
        // notice tries again.
        QList<int> fieldIndex;
        for (const GridColumn& c : std::as_const(m_columns))
            fieldIndex << t->columnIndex(c.field);
        const quint64 version = t->dataVersion();
        bool exact = true;
        qint64 count = 0;
        try {
            count = rowsToShow(*t, exact);
        } catch (...) {
            m_readFailed = true;
            everyRowChanged();
            throw;
        }
        beginResetModel();
        m_cache.clear();
        m_readFailed = false;
        m_fieldIndex = fieldIndex;
        m_exact = exact;
        m_count = int(count);
        m_version = version;
        m_currentRow = -1;
        endResetModel();
    }
    int current = -1;
    if (const auto& row = t->currentRow()) {
        current = m_cache.find(identityKey(*row));
        if (current < 0)
            current = place(*row);
    }
    if (current == m_currentRow)
        return;
    const int previous = m_currentRow;
    m_currentRow = current;
    if (previous >= 0 && previous < m_count)
        Q_EMIT headerDataChanged(Qt::Vertical, previous, previous);
    if (current >= 0)
        Q_EMIT headerDataChanged(Qt::Vertical, current, current);
    Q_EMIT currentRowChanged(current);
}

void CursorModel::moveCursorTo(int row)
{
    if (row == m_currentRow)
        return;
    const Table::Row* target = rowAt(row);
    if (!target)
        return;
    const Table::Row copy = *target; // the move may drop the page
    // A row another desk deleted since it was read: the cursor takes the row now in its place,
    // and the rows held, stale with it, are read again.
    table()->GotoRowOrItsPlace(copy);
}

// Rows of an estimated count are numbered from the stretch held, so rows held near an end but
// not read from it are not that end's: a move to the first or last row reads it from there.
int CursorModel::endRow(bool last)
{
    if (!table() || m_count == 0)
        return -1;
    const int row = last ? m_count - 1 : 0;
    const bool fromThere = last ? m_cache.atEnd() : m_cache.atStart();
    if (!fromThere || !m_cache.contains(row)) {
        anchorAt(row);
        renumberCurrentRow();
        fitCount();
        everyRowChanged();
    }
    if (m_count == 0)
        return -1; // the rows read say there are none now
    return last ? m_count - 1 : 0;
}

} // namespace platform
