#pragma once

#include <QColor>
#include <QDir>
#include <QHash>
#include <QImage>
#include <QRect>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace qvtest {

// Where a test leaves the pictures it took, for a person to look at.
inline QString outputDir()
{
#ifdef QV_TEST_OUTPUT_DIR
    const QString dir = QStringLiteral(QV_TEST_OUTPUT_DIR);
#else
    const QString dir = QDir::tempPath();
#endif
    QDir().mkpath(dir);
    return dir;
}

// The contrast ratio of two opaque colours as the accessibility guidelines define it:
// 1 (the same) to 21 (black on white). Text wants 4.5, a symbol 3.
inline double contrastRatio(const QColor &a, const QColor &b)
{
    auto luminance = [](const QColor &c) {
        auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// What a widget shows as its window draws it: the window's picture cut to the widget.
inline QImage shownPicture(QWidget &widget)
{
    QWidget *window = widget.window();
    const QRect place(widget.mapTo(window, QPoint(0, 0)), widget.size());
    return window->grab(place).toImage().convertToFormat(QImage::Format_RGB32);
}

// The strongest contrast any pixel of a picture has with its background: what a text
// or a symbol drawn on it reaches at its darkest (or lightest) stroke.
inline double strongestContrast(const QImage &picture, const QColor &background)
{
    double best = 1.0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            best = std::max(best, contrastRatio(QColor(picture.pixel(x, y)), background));
    return best;
}

// The colour most of a picture is: its background.
inline QColor commonestColour(const QImage &picture)
{
    QHash<QRgb, int> counts;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            ++counts[picture.pixel(x, y)];
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    return QColor(best);
}

} // namespace qvtest
