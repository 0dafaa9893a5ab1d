#pragma once

#include <QColor>
#include <QString>

#include <array>
#include <optional>

namespace qv {

// The twelve list colours, stored by raw value (the lower-case name) in
// GroupItem.iconBgColor. Creation from a raw value is exact and case-sensitive.
enum class ListsColor { Red, Orange, Yellow, Green, Cyan, Blue, Indigo, Pink, Purple, Brown, Gray, Teal };

namespace ListsColors {
// In the order the colour pickers show them.
constexpr std::array<ListsColor, 12> allCases{ListsColor::Red,    ListsColor::Orange, ListsColor::Yellow,
                                              ListsColor::Green,  ListsColor::Cyan,   ListsColor::Blue,
                                              ListsColor::Indigo, ListsColor::Pink,   ListsColor::Purple,
                                              ListsColor::Brown,  ListsColor::Gray,   ListsColor::Teal};
QString rawValue(ListsColor c);
std::optional<ListsColor> fromRawValue(const QString &raw);
// The colour shown. Pink is the program's own "#FFF74F9E" (alpha first), the others
// the desktop's usual tones.
QColor color(ListsColor c);
} // namespace ListsColors

} // namespace qv
