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
const QColor kTitleColor(10, 36, 106); // the classic active caption
} // namespace

GridHeader::GridHeader(Qt::Orientation orientation, QWidget* parent)
    : QHeaderView(orientation, parent)
{
    // As the view's own headers: a click on the indicator picks that row.
    setSectionsClickable(true);
}

void GridHeader::paintFace(QPainter* painter, const QRect& rect)
{
    // At a fractional scale a line falls between device pixels: blended there, so that every
    // line is as wide as the next rather than rounded one way here and the other way there.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF face(rect);
    painter->fillRect(face, kLineColor);
    painter->fillRect(face.adjusted(kLine, kLine, -kLine, -kLine), kTitleColor);
    painter->restore();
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
    paintFace(painter, rect);
    QStyleOptionHeaderV2 option;
    initStyleOption(&option);
    initStyleOptionForIndex(&option, logicalIndex);
    option.rect = rect.adjusted(kLine + kPadding, kLine, -kLine - kPadding, -kLine);
    option.palette.setColor(QPalette::ButtonText, Qt::white);
    style()->drawControl(QStyle::CE_HeaderLabel, &option, painter, this);
}

} // namespace platform
