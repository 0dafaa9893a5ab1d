/*
 * Holds the looks shared by the tutorial's widgets: the accent colour and a frameless scroll area.
 */
#include "tutorial/TutorialStyle.h"

#include "viewkit/HexColor.h"

#include <QScrollArea>

namespace qv {

QColor TutorialStyle::accent()
{
    static const QColor c = HexColor::color(QStringLiteral("#FF767AFF"));
    return c;
}

// The returned area owns the content but has no parent itself until a layout adopts it. Neither
// fills its background, so the widget behind shows through.
QScrollArea *TutorialStyle::quietScrollArea(QWidget *content)
{
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(content);
    content->setAutoFillBackground(false); // set by setWidget()
    return scroll;
}

} // namespace qv
