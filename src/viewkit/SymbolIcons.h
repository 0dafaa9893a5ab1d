#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QStringList>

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
};

} // namespace qv
