#pragma once

#include <QColor>
#include <QString>

namespace qv {

// The program's shared named colours. Their light and dark values live in the
// resource ":/qv/colors.json" ({"Name": {"light": "#RRGGBB", "dark": "#RRGGBB"}}), read
// once on first use.
class NamedColors {
public:
    static QColor color(const QString &name, bool dark);

    static QColor background(bool dark) { return color(QStringLiteral("Background"), dark); }
    static QColor onSurfaceBackground(bool dark) { return color(QStringLiteral("OnSurfaceBackground"), dark); }
    static QColor textLabel(bool dark) { return color(QStringLiteral("TextLabel"), dark); }
    static QColor labelBackground(bool dark) { return color(QStringLiteral("LabelBackground"), dark); }
    static QColor searchBackground(bool dark) { return color(QStringLiteral("SearchBackground"), dark); }
    static QColor accentColor(bool dark) { return color(QStringLiteral("AccentColor"), dark); }
};

} // namespace qv
