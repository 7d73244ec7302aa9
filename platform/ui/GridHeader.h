#pragma once

#include <QHeaderView>

class QPainter;

namespace platform
{

// A grid's title row or indicator column, drawn flat: each section in the classic
// active-caption blue inside a grey line, its title in caption-text white. Drawn here rather
// than by a style sheet, which puts every section it sizes or draws through its rules and is
// parsed and applied again for each grid made.
class GridHeader : public QHeaderView
{
public:
    GridHeader(Qt::Orientation orientation, QWidget* parent);

    // A section's face: the grey line round it, the blue inside it (also the corner above the
    // indicator, which the view draws).
    static void paintFace(QPainter* painter, const QRect& rect);

    // The indicator column answers with the width it was set to. The view asks whenever rows
    // come or the marked row moves, and a header would measure a hundred rows' titles from each
    // end of the grid to answer.
    QSize sizeHint() const override;

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    QSize sectionSizeFromContents(int logicalIndex) const override;
};

} // namespace platform
