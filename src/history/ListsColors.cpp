#include "history/ListsColors.h"

#include "foundation/QV.h"

namespace qv::ListsColors {

QString rawValue(ListsColor c)
{
    static const char *const names[] = {"red", "orange", "yellow", "green", "cyan", "blue",
                                        "indigo", "pink", "purple", "brown", "gray", "teal"};
    return QString::fromLatin1(names[static_cast<int>(c)]);
}

std::optional<ListsColor> fromRawValue(const QString &raw)
{
    for (ListsColor c : allCases)
        if (rawValue(c) == raw)
            return c;
    return std::nullopt;
}

QColor color(ListsColor c)
{
    switch (c) {
    case ListsColor::Red:
        return QColor(0xE0, 0x1B, 0x24);
    case ListsColor::Orange:
        return QColor(0xFF, 0x78, 0x00);
    case ListsColor::Yellow:
        return QColor(0xF6, 0xD3, 0x2D);
    case ListsColor::Green:
        return QColor(0x33, 0xD1, 0x7A);
    case ListsColor::Cyan:
        return QColor(0x2E, 0xC2, 0xD8);
    case ListsColor::Blue:
        return QColor(0x35, 0x84, 0xE4);
    case ListsColor::Indigo:
        return QColor(0x58, 0x56, 0xD6);
    case ListsColor::Pink:
        return QV::colorFromHex(QStringLiteral("#FFF74F9E")).value_or(QColor(0xF7, 0x4F, 0x9E));
    case ListsColor::Purple:
        return QColor(0x91, 0x41, 0xAC);
    case ListsColor::Brown:
        return QColor(0x98, 0x6A, 0x44);
    case ListsColor::Gray:
        return QColor(0x9A, 0x99, 0x96);
    case ListsColor::Teal:
        return QColor(0x26, 0xA2, 0x69);
    }
    return {};
}

} // namespace qv::ListsColors
