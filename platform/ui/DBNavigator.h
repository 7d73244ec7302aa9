#pragma once

#include <QPointer>
#include <QWidget>

class QToolButton;

namespace platform
{

class DataSource;

// Record navigator: First, Prior, Next, Last and Refresh on a data source's cursor. First and
// Prior are unavailable at the beginning, Next and Last at the end. The navigator is one stop
// of the Tab key: the arrow keys move among its buttons, and Space presses the one marked.
class DBNavigator : public QWidget
{
    Q_OBJECT
public:
    enum Button { First, Prior, Next, Last, Refresh, ButtonCount };

    explicit DBNavigator(QWidget* parent = nullptr);
    void setDataSource(DataSource* source);
    QToolButton* button(Button which) const { return m_buttons[which]; }
    // The button the keys act on.
    Button currentButton() const { return m_current; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void press(Button which);
    void updateButtons();
    void setCurrent(Button which);

    QPointer<DataSource> m_source;
    QToolButton* m_buttons[ButtonCount] = {};
    Button m_current = First;
};

} // namespace platform
