/*
 * Maps each list colour to a fixed RGB value for display.
 */
#include "history/ListsColors.h"

#include "foundation/QV.h"

namespace qv {

QColor listsColor(ListsColors c)
{
    switch (c) {
    case ListsColors::red:
        return QColor(0xE0, 0x1B, 0x24);
    case ListsColors::orange:
        return QColor(0xFF, 0x78, 0x00);
    case ListsColors::yellow:
        return QColor(0xF6, 0xD3, 0x2D);
    case ListsColors::green:
        return QColor(0x33, 0xD1, 0x7A);
    case ListsColors::cyan:
        return QColor(0x2E, 0xC2, 0xD8);
    case ListsColors::blue:
        return QColor(0x35, 0x84, 0xE4);
    case ListsColors::indigo:
        return QColor(0x58, 0x56, 0xD6);
    case ListsColors::pink:
        // The fallback repeats the same three components, F7 4F 9E, so pink looks the same even
        // when the hex string yields no colour.
        return QV::colorFromHex(QStringLiteral("#FFF74F9E")).value_or(QColor(0xF7, 0x4F, 0x9E));
    case ListsColors::purple:
        return QColor(0x91, 0x41, 0xAC);
    case ListsColors::brown:
        return QColor(0x98, 0x6A, 0x44);
    case ListsColors::gray:
        return QColor(0x9A, 0x99, 0x96);
    case ListsColors::teal:
        return QColor(0x26, 0xA2, 0x69);
    }
    // Reached only by a value outside the enumeration, which gives an invalid QColor. Without a
    // default case, compilers can warn about an unhandled enumerator.
    return {};
}

} // namespace qv
