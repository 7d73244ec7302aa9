#pragma once

#include "ui/CursorModel.h"

#include <QTableView>

namespace platform
{

class DataSource;

// A read-only grid over a table cursor: whole-row selection, a title row, an indicator column
// marking the current row, resizable columns. Moving in the grid moves the cursor; moving the
// cursor moves the grid. No type-ahead search.
class DBGrid : public QTableView
{
    Q_OBJECT
public:
    explicit DBGrid(QWidget* parent = nullptr);

    void setDataSource(DataSource* source);
    void setColumns(const QList<GridColumn>& columns);
    void setColumnTitle(int column, const QString& title) { m_model.setColumnTitle(column, title); }
    CursorModel& cursorModel() { return m_model; }
    // The room a cell gives its text: the column less the text margins and the grid line.
    int textRoom(int column) const;
    // The widest text a day takes in the given form, in the grid's font.
    int widestDay(const QString& format) const;

    // Typed characters never move the grid: it moves by mouse, arrow, page and Ctrl+Home/End
    // keys only.
    void keyboardSearch(const QString& search) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void changeEvent(QEvent* event) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;

private:
    void followCursor(int row);
    void markCursor(int row);
    void fetchShown();
    void keepShownRows(int first, int count);
    void fitDateColumns();

    CursorModel m_model;
    QWidget* m_corner = nullptr; // the view's button above the indicator
    bool m_following = false;
    bool m_fetching = false;
    int m_topBefore = -1; // the top row shown as rows come or go
};

} // namespace platform
