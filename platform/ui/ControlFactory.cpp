/*
 * Builds controls at fixed places: each maker creates one widget, owned by the parent passed in,
 * and leaves its text and signals to the caller. fitRightAlignedLabel must run after text and font
 * are set, since it measures the label's size hint.
 */
#include "ui/ControlFactory.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

namespace platform
{

QFont formFont(int pointSize, bool bold)
{
    QFont font(QStringLiteral("MS Sans Serif"), pointSize);
    // Where the original is missing, the metric-compatible Arial clone keeps captions and
    // columns within their places better than the wide default sans.
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("Arial"), QStringLiteral("WenQuanYi Micro Hei")});
    font.setStyleHint(QFont::SansSerif);
    font.setBold(bold);
    return font;
}

QFrame* makePanel(QWidget* parent, const QRect& place, int bevelWidth)
{
    auto* panel = new QFrame(parent);
    panel->setGeometry(place);
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setLineWidth(bevelWidth);
    return panel;
}

QLabel* makeLabel(QWidget* parent, const QRect& place, Qt::Alignment align)
{
    auto* label = new QLabel(parent);
    label->setGeometry(place);
    // Vertical centring is added here, so callers pass only the horizontal side.
    label->setAlignment(align | Qt::AlignVCenter);
    return label;
}

QPushButton* makeButton(QWidget* parent, const QRect& place, const QIcon& icon)
{
    auto* button = new QPushButton(icon, QString(), parent);
    button->setGeometry(place);
    // In a dialog, push buttons are otherwise auto-default, and Enter would click the focused one.
    button->setAutoDefault(false);
    return button;
}

QToolButton* makeSpeedButton(QWidget* parent, const QRect& place, const QIcon& icon)
{
    auto* button = new QToolButton(parent);
    button->setGeometry(place);
    button->setIcon(icon);
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoRaise(false);
    return button;
}

} // namespace platform

namespace platform
{

void fitRightAlignedLabel(QLabel* label)
{
    const int needed = label->sizeHint().width();
    const QRect place = label->geometry();
    if (needed <= place.width())
        return;
    // Growth stops at the parent's left edge: a label at left 10, 50 wide and needing 80, grows by
    // 10 to left 0, width 60.
    const int grow = qMin(needed - place.width(), place.left());
    label->setGeometry(place.adjusted(-grow, 0, 0, 0));
}

} // namespace platform
