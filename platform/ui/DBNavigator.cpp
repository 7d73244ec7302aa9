/*
 * Shows a strip of tool buttons that move or refresh the cursor of a data source's table. A click,
 * or Space on the marked button, passes through setCurrent and press to a call on the table under
 * Application::guard, after which updateButtons asks the table again what to enable. The same
 * update follows each dataChanged signal, so moves made elsewhere show here too. The strip itself
 * holds the keyboard focus, and m_current says which button wears the frame.
 */
#include "ui/DBNavigator.h"

#include "db/DataSource.h"
#include "db/Table.h"
#include "ui/Application.h"
#include "ui/StandardIcon.h"

#include <QKeyEvent>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QStylePainter>
#include <QToolButton>

namespace platform
{

namespace
{

// A navigator button that shows the focus frame while it is the navigator's marked button and
// the navigator has the focus; the buttons themselves never take the focus.
class NavigatorButton : public QToolButton
{
public:
    using QToolButton::QToolButton;
    bool marked = false;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QToolButton::paintEvent(event);
        // The parent must be the navigator: it has the focus, so asking the button itself would
        // never show the frame.
        if (!marked || !parentWidget()->hasFocus())
            return;
        QStylePainter painter(this);
        QStyleOptionFocusRect frame;
        frame.initFrom(this);
        // initFrom sets the rectangle to the whole button, so the inset comes after it: a button
        // 30 wide gets a frame 24 wide.
        frame.rect = rect().adjusted(3, 3, -3, -3);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, frame);
    }
};

} // namespace

DBNavigator::DBNavigator(QWidget* parent) : QWidget(parent)
{
    // Both arrays follow the order of the Button enum, because the index is cast to a Button
    // below.
    const QStyle::StandardPixmap icons[ButtonCount] = {
        QStyle::SP_MediaSkipBackward, QStyle::SP_MediaSeekBackward, QStyle::SP_MediaSeekForward,
        QStyle::SP_MediaSkipForward, QStyle::SP_BrowserReload};
    const char* hints[ButtonCount] = {"First record", "Prior record", "Next record", "Last record",
                                      "Refresh data"};
    for (int i = 0; i < ButtonCount; ++i) {
        auto* b = new NavigatorButton(this);
        b->setIcon(standardIcon(icons[i]));
        b->setToolTip(QString::fromLatin1(hints[i]));
        b->setFocusPolicy(Qt::NoFocus);
        connect(b, &QToolButton::clicked, this, [this, i] {
            // Marking the clicked button first lets the arrow keys carry on from it.
            setCurrent(Button(i));
            press(Button(i));
        });
        m_buttons[i] = b;
    }
    setFocusPolicy(Qt::TabFocus);
    // Needs the loop above finished, since it writes to every entry of m_buttons.
    setCurrent(First);
    updateButtons();
}

void DBNavigator::setCurrent(Button which)
{
    m_current = which;
    for (int i = 0; i < ButtonCount; ++i) {
        static_cast<NavigatorButton*>(m_buttons[i])->marked = i == which;
        m_buttons[i]->update();
    }
}

void DBNavigator::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        // Stops at the ends without wrapping: Left on First (0) stays at 0, Right on Refresh (4)
        // stays at 4. Disabled buttons can be marked too.
        setCurrent(Button(qMax(int(m_current) - 1, 0)));
        break;
    case Qt::Key_Right:
    case Qt::Key_Down:
        setCurrent(Button(qMin(int(m_current) + 1, ButtonCount - 1)));
        break;
    case Qt::Key_Space:
        if (m_buttons[m_current]->isEnabled())
            m_buttons[m_current]->click();
        break;
    default:
        QWidget::keyPressEvent(event); // Enter and Escape go on to the dialog's buttons
        return;
    }
    event->accept();
}

void DBNavigator::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    // The frame is painted by the button, so the button has to be repainted when the navigator's
    // focus changes.
    m_buttons[m_current]->update();
}

void DBNavigator::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    m_buttons[m_current]->update();
}

void DBNavigator::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Whole pixels only: a width of 123 gives five buttons of 24 and leaves 3 pixels empty at the
    // right.
    const int w = width() / ButtonCount;
    for (int i = 0; i < ButtonCount; ++i)
        m_buttons[i]->setGeometry(i * w, 0, w, height());
}

void DBNavigator::setDataSource(DataSource* source)
{
    // Without this the old source would go on triggering updates, and setting the same source
    // twice would connect it twice.
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    if (m_source)
        connect(m_source, &DataSource::dataChanged, this, &DBNavigator::updateButtons);
    updateButtons();
}

void DBNavigator::press(Button which)
{
    Table* table = m_source ? m_source->DataSet() : nullptr;
    if (!table)
        return;
    Application::guard([&] {
        switch (which) {
        case First:
            table->First();
            break;
        case Prior:
            table->Prior();
            break;
        case Next:
            table->Next();
            break;
        case Last:
            table->Last();
            break;
        case Refresh:
            table->Refresh();
            break;
        case ButtonCount:
            break;
        }
    });
    updateButtons();
}

void DBNavigator::updateButtons()
{
    Table* table = m_source ? m_source->DataSet() : nullptr;
    const bool active = table && table->Active();
    // Without an active table both ends count as reached, which disables all four moves and keeps
    // Bof and Eof from being called on a null table.
    const bool atStart = !active || table->Bof();
    const bool atEnd = !active || table->Eof();
    m_buttons[First]->setEnabled(!atStart);
    m_buttons[Prior]->setEnabled(!atStart);
    m_buttons[Next]->setEnabled(!atEnd);
    m_buttons[Last]->setEnabled(!atEnd);
    m_buttons[Refresh]->setEnabled(active);
}

} // namespace platform
