#pragma once

#include <QObject>
#include <QPointer>

namespace platform
{

class Table;

// Connects a table cursor to what follows it: views, and detail cursors linked to it.
// dataChanged is sent whenever the cursor moves, re-reads or writes, except while its
// notifications are paused.
class DataSource : public QObject
{
    Q_OBJECT
public:
    explicit DataSource(QObject* parent = nullptr) : QObject(parent) {}

    void setDataSet(Table* table);
    Table* DataSet() const { return m_table; }

Q_SIGNALS:
    void dataChanged();

private:
    QPointer<Table> m_table;
};

} // namespace platform
