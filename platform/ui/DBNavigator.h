#pragma once

#include <QPointer>
#include <QWidget>

class QToolButton;

namespace platform
{

class DataSource;

// Record navigator: First, Prior, Next, Last and Refresh on a data source's cursor. First and
// Prior are unavailable at the beginning, Next and Last at the end.
class DBNavigator : public QWidget
{
    Q_OBJECT
public:
    enum Button { First, Prior, Next, Last, Refresh, ButtonCount };

    explicit DBNavigator(QWidget* parent = nullptr);
    void setDataSource(DataSource* source);
    QToolButton* button(Button which) const { return m_buttons[which]; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void press(Button which);
    void updateButtons();

    QPointer<DataSource> m_source;
    QToolButton* m_buttons[ButtonCount] = {};
};

} // namespace platform
