/*
 * Derives each text style from the application font at the time of the call, so a changed font
 * shows only in fonts fetched afterwards.
 */
#include "viewkit/TextStyles.h"

#include <QApplication>

namespace qv {

namespace {
QFont scaled(double factor)
{
    QFont f = QApplication::font();
    // A font sized in pixels has a point size of -1. Its pixels are rounded: 15 * 10 / 13 = 11.5
    // gives 12.
    if (f.pointSizeF() > 0)
        f.setPointSizeF(f.pointSizeF() * factor);
    else
        f.setPixelSize(qMax(1, int(f.pixelSize() * factor + 0.5)));
    return f;
}
} // namespace

QFont TextStyles::largeTitle()
{
    return scaled(26.0 / 13.0);
}

QFont TextStyles::title()
{
    return scaled(22.0 / 13.0);
}

QFont TextStyles::title3()
{
    return scaled(20.0 / 13.0);
}

QFont TextStyles::headline()
{
    QFont f = QApplication::font();
    f.setBold(true);
    return f;
}

QFont TextStyles::body()
{
    return QApplication::font();
}

QFont TextStyles::subheadline()
{
    return scaled(11.0 / 13.0);
}

QFont TextStyles::footnote()
{
    return scaled(10.0 / 13.0);
}

} // namespace qv
