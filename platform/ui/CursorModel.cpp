#include "ui/CursorModel.h"

#include "db/DataSource.h"
#include "db/Day.h"
#include "db/RawText.h"
#include "ui/Application.h"

#include <QColor>
#include <QDate>
#include <QLocale>
#include <QTimer>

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

void CursorModel::remember(int page, QList<Table::Row> rows) const
{
    if (m_pages.size() >= kMaxPages && !m_pageUse.isEmpty()) {
        const int oldest = m_pageUse.takeFirst();
        for (const Table::Row& row : m_pages.value(oldest))
            m_rowOfIdentity.remove(identityKey(row));
        m_pages.remove(oldest);
    }
    for (int i = 0; i < rows.size(); ++i)
        m_rowOfIdentity.insert(identityKey(rows.at(i)), page * kPageSize + i);
    m_pages.insert(page, std::move(rows));
    m_pageUse.removeAll(page);
    m_pageUse.append(page);
}

// A page continues from a neighbouring page when there is one (a few index seeks per row);
// otherwise it starts from its first row's position in the order.
void CursorModel::loadPage(int page) const
{
    Table* t = table();
    QList<Table::Row> rows;
    const auto before = m_pages.constFind(page - 1);
    const auto after = m_pages.constFind(page + 1);
    if (before != m_pages.constEnd() && before->size() == kPageSize) {
        rows = t->rowsAfter(before->constLast(), kPageSize, true);
    } else if (after != m_pages.constEnd() && !after->isEmpty()) {
        rows = t->rowsAfter(after->constFirst(), kPageSize, false);
        std::reverse(rows.begin(), rows.end());
    } else if (auto first = t->rowAtRank(qint64(page) * kPageSize, m_count)) {
        rows = t->rowsAfter(*first, kPageSize - 1, true);
        rows.prepend(std::move(*first));
    }
    remember(page, std::move(rows));
}

// The page of a row the cursor jumped to is read outwards from that row, which costs a few
// seeks, instead of being found by its position.
void CursorModel::seedPageAround(int row, const Table::Row& current)
{
    const int page = row / kPageSize;
    if (m_pages.contains(page) || row >= m_count)
        return;
    Table* t = table();
    const int offset = row % kPageSize;
    QList<Table::Row> rows = t->rowsAfter(current, offset, false);
    std::reverse(rows.begin(), rows.end());
    if (rows.size() != offset)
        return; // the count moved under us; let the page be read by position
    rows.append(current);
    rows.append(t->rowsAfter(current, kPageSize - 1 - offset, true));
    remember(page, std::move(rows));
}

const Table::Row* CursorModel::rowAt(int row) const
{
    if (!table() || row < 0 || row >= m_count)
        return nullptr;
    const int page = row / kPageSize;
    if (!m_pages.contains(page)) {
        try {
            loadPage(page);
        } catch (const std::exception& error) {
            // A view asks while painting: the rows stay blank, and the error is shown once the
            // painting is over.
            remember(page, {});
            QTimer::singleShot(0, [message = QString::fromStdString(error.what())] {
                Application::HandleException(std::runtime_error(message.toStdString()));
            });
        }
    } else {
        m_pageUse.removeAll(page);
        m_pageUse.append(page);
    }
    const QList<Table::Row>& rows = m_pages[page];
    const int at = row % kPageSize;
    return at < rows.size() ? &rows.at(at) : nullptr;
}

void CursorModel::setDateFormat(const QString& format)
{
    if (format == m_dateFormat)
        return;
    m_dateFormat = format;
    if (m_count > 0)
        Q_EMIT dataChanged(index(0, 0), index(m_count - 1, int(m_columns.size()) - 1));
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

void CursorModel::sync()
{
    Table* t = table();
    if (!t || !t->Active()) {
        if (m_count != 0 || m_currentRow != -1) {
            beginResetModel();
            m_count = 0;
            m_currentRow = -1;
            m_pages.clear();
            m_pageUse.clear();
            m_rowOfIdentity.clear();
            endResetModel();
        }
        return;
    }
    if (t->dataVersion() != m_version || m_fieldIndex.size() != m_columns.size()) {
        beginResetModel();
        m_pages.clear();
        m_pageUse.clear();
        m_rowOfIdentity.clear();
        m_fieldIndex.clear();
        for (const GridColumn& c : std::as_const(m_columns))
            m_fieldIndex << t->columnIndex(c.field);
        m_count = qMax(0, t->RecordCount());
        m_version = t->dataVersion();
        m_currentRow = -1;
        endResetModel();
    }
    int current = -1;
    if (const auto& row = t->currentRow()) {
        const auto known = m_rowOfIdentity.constFind(identityKey(*row));
        if (known != m_rowOfIdentity.constEnd()) {
            current = *known;
        } else {
            current = int(t->rankOf(*row, m_count));
            seedPageAround(current, *row);
        }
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
    table()->GotoRow(copy);
}

} // namespace platform
