#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>

class QLabel;

namespace qv {

// The design names its pictures by the platform's symbol names ("magnifyingglass",
// "pin.fill"). Here each is a freedesktop icon of the desktop's theme; the one table
// that maps them lives in SymbolIcons.cpp. An icon the desktop's theme lacks comes
// from the fallback theme (Breeze, installed with the program), so every button has
// its picture also on a bare desktop. The few symbols no icon draws (the number sign)
// are drawn as a character of the font.
class SymbolIcons {
public:
    SymbolIcons() = delete;

    static constexpr const char *fallbackTheme = "breeze";

    // The freedesktop name of a symbol; empty for a symbol the table does not know or
    // draws as a character.
    static QString themeName(const QString &symbol);
    // Every symbol the table knows.
    static QStringList symbols();

    // The icon of a symbol (a null icon for an unknown symbol).
    static QIcon icon(const QString &symbol);
    // The symbol drawn in one colour, the way the design draws its symbols.
    static QPixmap tinted(const QString &symbol, const QSize &size, const QColor &color, qreal devicePixelRatio = 1.0);
    // The symbol in the colour `color()` gives when the icon is drawn: a button made
    // before the appearance changes draws in the new scheme's colour.
    static QIcon tintedIcon(const QString &symbol, std::function<QColor()> color);
    // A label showing the symbol in `color()`, drawn again whenever the label's palette
    // changes (the appearance follower switched the scheme).
    static void setTintedPixmap(QLabel *label, const QString &symbol, const QSize &size, std::function<QColor()> color);

    // The light or dark variant of the program's own icon theme, for the scheme the
    // windows show: its symbols are drawn dark on light or light on dark. A theme the
    // desktop chose stays as it is.
    static void useDarkVariant(bool dark);
};

} // namespace qv
