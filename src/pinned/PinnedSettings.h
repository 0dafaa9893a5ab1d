#pragma once

#include <QString>

namespace qv {

class UserDefaults;

// The pinned window's view-bound settings: stored under these names, read with these
// values while a name is absent.
namespace PinnedSettings {

inline constexpr const char kAutoCollapse[] = "autoCollapse";             // false
inline constexpr const char kFullMode[] = "fullMode";                     // true
inline constexpr const char kShowSearch[] = "showSearch";                 // false
inline constexpr const char kSpacing[] = "spacing";                       // 4.0
inline constexpr const char kAllAsDefaultFilter[] = "allAsDefaultFilter"; // true
inline constexpr const char kPreviewWhenHover[] = "previewWhenHover";     // false

bool flag(const UserDefaults &defaults, const char *name);
void setFlag(UserDefaults &defaults, const char *name, bool value);
double spacing(const UserDefaults &defaults);

} // namespace PinnedSettings

} // namespace qv
