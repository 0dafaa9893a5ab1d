#pragma once

#include "foundation/Defaults.h"

#include <algorithm>

namespace qv::SettingsLimits {

// The delays a user can type are stored as they were typed, by any program that writes
// the settings file; their readers take them through these bounds, so a negative or
// huge value never reaches a timer.
inline constexpr qint64 kLongPressDelayMinMs = 100;
inline constexpr qint64 kLongPressDelayMaxMs = 5000;
inline constexpr qint64 kPreviewOnHoverDelayMinMs = 0;
inline constexpr qint64 kPreviewOnHoverDelayMaxMs = 10000;

inline qint64 clampedLongPressDelayMs(qint64 stored)
{
    return std::clamp(stored, kLongPressDelayMinMs, kLongPressDelayMaxMs);
}
inline qint64 clampedPreviewOnHoverDelayMs(qint64 stored)
{
    return std::clamp(stored, kPreviewOnHoverDelayMinMs, kPreviewOnHoverDelayMaxMs);
}

// "quickMenuLongPressShowMenuDelay" and "quickMenuPreviewOnHoverDelay" as their readers use them.
inline qint64 longPressDelayMs(const UserDefaults &defaults = UserDefaults::standard())
{
    return clampedLongPressDelayMs(Defaults::quickMenuLongPressShowMenuDelay.value(defaults));
}
inline qint64 previewOnHoverDelayMs(const UserDefaults &defaults = UserDefaults::standard())
{
    return clampedPreviewOnHoverDelayMs(Defaults::quickMenuPreviewOnHoverDelay.value(defaults));
}

} // namespace qv::SettingsLimits
