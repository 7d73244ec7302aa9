#include "ui/GridHeader.h"

#include <QPainter>
#include <QStyleOptionHeaderV2>

namespace platform
{

namespace
{
constexpr int kLine = 1;    // the grey line round each section
constexpr int kPadding = 2; // between the line and the title, left and right
const QColor kLineColor(128, 128, 128);
} // namespace

GridHeader::GridHeader(Qt::Orientation orientation, QWidget* parent)
    : QHeaderView(orientation, parent)
{
    // As the view's own headers: a click on the indicator picks that row.
    setSectionsClickable(true);
}

const QColor& GridHeader::titleColor()
{
    static const QColor blue(10, 36, 106);
    return blue;
}

QSize GridHeader::sizeHint() const
{
    if (orientation() == Qt::Vertical)
        return {minimumWidth(), 0};
    return QHeaderView::sizeHint();
}

QSize GridHeader::sectionSizeFromContents(int logicalIndex) const
{
    return QHeaderView::sectionSizeFromContents(logicalIndex) +
           QSize(2 * (kLine + kPadding), 2 * kLine);
}

void GridHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    if (!rect.isValid())
        return;
    painter->fillRect(rect, kLineColor);
    const QRect inside = rect.adjusted(kLine, kLine, -kLine, -kLine);
    painter->fillRect(inside, titleColor());
    QStyleOptionHeaderV2 option;
    initStyleOption(&option);
    initStyleOptionForIndex(&option, logicalIndex);
    option.rect = inside.adjusted(kPadding, 0, -kPadding, 0);
    option.palette.setColor(QPalette::ButtonText, Qt::white);
    style()->drawControl(QStyle::CE_HeaderLabel, &option, painter, this);
}

} // namespace platform
