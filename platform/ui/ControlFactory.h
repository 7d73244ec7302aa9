#pragma once

#include <QFont>
#include <QIcon>
#include <QRect>

class QFrame;
class QLabel;
class QPushButton;
class QToolButton;
class QWidget;

namespace platform
{

// The forms' font; fontconfig picks what it has for the family.
QFont formFont(int pointSize, bool bold = false);

// Controls placed at fixed positions (left, top, width, height) within their parent.
// A panel with a raised bevel.
QFrame* makePanel(QWidget* parent, const QRect& place, int bevelWidth = 1);
QLabel* makeLabel(QWidget* parent, const QRect& place, Qt::Alignment align = Qt::AlignLeft);
QPushButton* makeButton(QWidget* parent, const QRect& place, const QIcon& icon = {});
// A small picture button that never takes the focus.
QToolButton* makeSpeedButton(QWidget* parent, const QRect& place, const QIcon& icon);

} // namespace platform

namespace platform
{
// A right-aligned caption whose text is wider than its place (the fallback font of the form's
// font may be wider than the original) grows to the left instead of being cut.
void fitRightAlignedLabel(QLabel* label);
} // namespace platform
