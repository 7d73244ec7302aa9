#include "ui/DBNavigator.h"

#include "db/DataSource.h"
#include "db/Table.h"
#include "ui/Application.h"

#include <QStyle>
#include <QToolButton>

namespace platform
{

DBNavigator::DBNavigator(QWidget* parent) : QWidget(parent)
{
    const QStyle::StandardPixmap icons[ButtonCount] = {
        QStyle::SP_MediaSkipBackward, QStyle::SP_MediaSeekBackward, QStyle::SP_MediaSeekForward,
        QStyle::SP_MediaSkipForward, QStyle::SP_BrowserReload};
    const char* hints[ButtonCount] = {"First record", "Prior record", "Next record", "Last record",
                                      "Refresh data"};
    for (int i = 0; i < ButtonCount; ++i) {
        auto* b = new QToolButton(this);
        b->setIcon(style()->standardIcon(icons[i]));
        b->setToolTip(QString::fromLatin1(hints[i]));
        b->setFocusPolicy(Qt::TabFocus);
        connect(b, &QToolButton::clicked, this, [this, i] { press(Button(i)); });
        m_buttons[i] = b;
    }
    updateButtons();
}

void DBNavigator::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int w = width() / ButtonCount;
    for (int i = 0; i < ButtonCount; ++i)
        m_buttons[i]->setGeometry(i * w, 0, w, height());
}

void DBNavigator::setDataSource(DataSource* source)
{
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
    const bool atStart = !active || table->Bof();
    const bool atEnd = !active || table->Eof();
    m_buttons[First]->setEnabled(!atStart);
    m_buttons[Prior]->setEnabled(!atStart);
    m_buttons[Next]->setEnabled(!atEnd);
    m_buttons[Last]->setEnabled(!atEnd);
    m_buttons[Refresh]->setEnabled(active);
}

} // namespace platform
