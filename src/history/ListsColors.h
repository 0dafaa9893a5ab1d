#pragma once

#include "foundation/SettingsEnums.h"

#include <QColor>

namespace qv {

// The twelve list colours are the enumeration ListsColors, stored by raw value (the
// lower-case name) in GroupItem.iconBgColor; rawValue / fromRawValue<ListsColors> /
// allCases<ListsColors>() come with it.

// The colour shown for a list colour. Pink is the program's own "#FFF74F9E" (alpha
// first), the others the desktop's usual tones.
QColor listsColor(ListsColors c);

} // namespace qv
