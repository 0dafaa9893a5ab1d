#include "tutorial/TutorialStyle.h"

#include "viewkit/HexColor.h"

namespace qv {

QColor TutorialStyle::accent()
{
    static const QColor c = HexColor::color(QStringLiteral("#FF767AFF"));
    return c;
}

} // namespace qv
