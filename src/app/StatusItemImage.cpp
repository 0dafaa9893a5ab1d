/*
 * Maps the menu icon setting to an image name and paints that image with vector strokes at several
 * sizes. The names returned by imageName are the ones draw compares against, so both must change
 * together; a name draw does not know gets the unfilled clipboard.
 */
#include "app/StatusItemImage.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace qv {

QString StatusItemImage::imageName(const QString &menuIcon)
{
    if (menuIcon == QLatin1String("scissors"))
        return QStringLiteral("scissors");
    if (menuIcon == QLatin1String("clipboard"))
        return QStringLiteral("clipboard.fill");
    return QStringLiteral("StatusBarMenuImage");
}

namespace {

QPixmap draw(const QString &name, int size)
{
    QPixmap pm(size, size);
    // A new pixmap's content is undefined until it is filled.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // All coordinates below lie on a 22 by 22 grid. At size 32 the factor is about 1.45, so a 1.5
    // pen becomes about 2.2 pixels wide. The divisor is floating point because 16 / 22 in integers
    // would be 0.
    p.scale(size / 22.0, size / 22.0);
    const QColor ink(0x2e, 0x34, 0x40);
    const QColor paper(0xf4, 0xf1, 0xe8);
    const QColor accent(0x3b, 0x82, 0xc4);
    if (name == QLatin1String("scissors")) {
        p.setPen(QPen(ink, 1.8));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(6, 16.5), 3, 3);
        p.drawEllipse(QPointF(16, 16.5), 3, 3);
        p.drawLine(QPointF(8, 14), QPointF(16, 2.5));
        p.drawLine(QPointF(14, 14), QPointF(6, 2.5));
        return pm;
    }
    // A clipboard: board, clip, and (for the program's mark) two lines of text.
    const bool filled = name == QLatin1String("clipboard.fill");
    p.setPen(QPen(ink, 1.5));
    p.setBrush(filled ? ink : paper);
    p.drawRoundedRect(QRectF(4, 3.5, 14, 17), 2.2, 2.2);
    p.setBrush(filled ? paper : accent);
    p.drawRoundedRect(QRectF(7.5, 1.5, 7, 4), 1.2, 1.2);
    if (!filled) {
        p.setPen(QPen(accent, 1.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(7.5, 10), QPointF(14.5, 10));
        p.drawLine(QPointF(7.5, 13.5), QPointF(14.5, 13.5));
        p.drawLine(QPointF(7.5, 17), QPointF(11.5, 17));
    }
    return pm;
}

} // namespace

QIcon StatusItemImage::icon(const QString &imageName)
{
    QIcon icon;
    // Each size is painted afresh, so strokes stay sharper than in one scaled bitmap.
    for (int size : {16, 22, 24, 32, 48, 64})
        icon.addPixmap(draw(imageName, size));
    return icon;
}

} // namespace qv
