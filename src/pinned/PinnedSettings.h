#pragma once

#include <QColor>
#include <QString>

#include <optional>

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
inline constexpr const char kUseSystemAccentColor[] = "useSystemAccentColor"; // false
inline constexpr const char kCustomAccentColor[] = "customAccentColor";       // "pink"

bool flag(const UserDefaults &defaults, const char *name);
void setFlag(UserDefaults &defaults, const char *name, bool value);
double spacing(const UserDefaults &defaults);
// The window's accent: none while "useSystemAccentColor" is on (the desktop's accent),
// else the list colour named by "customAccentColor" (pink for no name or an unknown one).
std::optional<QColor> accentColor(UserDefaults &defaults);
// Whether a change of the setting `name` changes accentColor.
bool isAccentSetting(const QString &name);

} // namespace PinnedSettings

} // namespace qv
