#pragma once

#include "foundation/SettingsEnums.h"
#include "platform/SystemAppearance.h"

#include <QObject>
#include <QPalette>

#include <optional>

namespace qv {

class UserDefaults;

// Makes every window follow the user's "appearance" setting: always light, always dark,
// or automatic, which follows the desktop's colour-scheme preference and, when the
// desktop states none, the lightness of the palette the program started with. It is
// applied by switching the application palette, so every open window changes at once
// and a window made later starts in the current scheme. Re-applied when the setting
// changes and when the desktop's preference changes.
class AppearanceFollower : public QObject {
    Q_OBJECT
public:
    enum class ColorScheme { Light, Dark };
    Q_ENUM(ColorScheme)

    // `system`: the desktop's preference (none: automatic follows the palette only).
    AppearanceFollower(UserDefaults &defaults, SystemAppearance *system, QObject *parent = nullptr);

    ColorScheme colorScheme() const { return scheme_; }
    void apply();

    // The scheme for a setting, the desktop's preference (none when no portal answered)
    // and the palette the program started with.
    static ColorScheme schemeFor(Appearance appearance, std::optional<SystemAppearance::ColorScheme> desktop,
                                 const QPalette &startPalette);
    static bool isDark(const QPalette &palette);
    static QPalette darkPalette();

signals:
    void colorSchemeChanged(qv::AppearanceFollower::ColorScheme scheme);

private:
    UserDefaults &defaults_;
    SystemAppearance *system_;
    QPalette startPalette_;
    QPalette lightPalette_;
    QPalette darkPalette_;
    ColorScheme scheme_ = ColorScheme::Light;
    bool applied_ = false;
};

} // namespace qv
