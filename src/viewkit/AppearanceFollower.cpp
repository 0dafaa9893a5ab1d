/*
 * Picks light or dark from the user's setting, the desktop's preference and the starting palette,
 * then installs one of two palettes prepared in the constructor. A change of the setting or of the
 * desktop's preference leads to apply(), which reads both inputs again and returns early when the
 * resulting scheme is the one in force. The starting palette is captured before the first switch,
 * because QApplication::palette() afterwards returns whatever apply() installed.
 */
#include "viewkit/AppearanceFollower.h"

#include "foundation/Defaults.h"
#include "foundation/UserDefaults.h"
#include "viewkit/SymbolIcons.h"
#include "viewkit/ViewCompat.h"

#include <QApplication>
#include <QStyle>

namespace qv {

AppearanceFollower::AppearanceFollower(UserDefaults &defaults, SystemAppearance *system, QObject *parent)
    : QObject(parent)
    , defaults_(defaults)
    , system_(system)
    , startPalette_(QApplication::palette())
{
    // The desktop's own palette serves its own scheme; the other one is made here.
    const bool startDark = isDark(startPalette_);
    lightPalette_ = startDark ? QApplication::style()->standardPalette() : startPalette_;
    darkPalette_ = startDark ? startPalette_ : darkPalette();
    // Matters after a dark start: the style's standard palette can be dark as well, and then a
    // light one is generated from a pale grey button colour.
    if (isDark(lightPalette_))
        lightPalette_ = QPalette(QColor(0xef, 0xef, 0xef));

    // The values handed to the callback are ignored, since apply() reads the setting itself.
    ViewCompat::onChangeCompat(
        &defaults_, &UserDefaults::changed, [this] { return Defaults::appearance.value(defaults_); }, this,
        [this](Appearance, Appearance) { apply(); });
    if (system_)
        connect(system_, &SystemAppearance::colorSchemeChanged, this, &AppearanceFollower::apply);
    // This first run emits colorSchemeChanged before a caller can connect to the new object, so
    // the initial scheme has to be read from colorScheme().
    apply();
}

bool AppearanceFollower::isDark(const QPalette &palette)
{
    // Dark means the window is darker than its text: darkPalette() has a window lightness of 44
    // against 233 for the text. Equal values count as light.
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

AppearanceFollower::ColorScheme AppearanceFollower::schemeFor(Appearance appearance,
                                                              std::optional<SystemAppearance::ColorScheme> desktop,
                                                              const QPalette &startPalette)
{
    switch (appearance) {
    case Appearance::light:
        return ColorScheme::Light;
    case Appearance::dark:
        return ColorScheme::Dark;
    case Appearance::automatic:
        break;
    }
    if (desktop == SystemAppearance::ColorScheme::PreferDark)
        return ColorScheme::Dark;
    if (desktop == SystemAppearance::ColorScheme::PreferLight)
        return ColorScheme::Light;
    // Reached for the automatic setting when the desktop gives no value or one that is neither of
    // the two preferences.
    return isDark(startPalette) ? ColorScheme::Dark : ColorScheme::Light;
}

QPalette AppearanceFollower::darkPalette()
{
    QPalette p;
    const QColor window(0x2b, 0x2b, 0x2e);
    // Fields and grouped sections a shade lighter than the window, as dark forms are
    // drawn: the styles outline a check box a shade darker than the window, which would
    // vanish on a field darker still.
    const QColor base(0x42, 0x42, 0x46);
    const QColor text(0xe8, 0xe8, 0xea);
    const QColor disabled(0x80, 0x80, 0x84);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, disabled);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(0x4c, 0x4c, 0x52));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Light, QColor(0x4a, 0x4a, 0x4f));
    p.setColor(QPalette::Midlight, QColor(0x3f, 0x3f, 0x44));
    p.setColor(QPalette::Mid, QColor(0x30, 0x30, 0x34));
    p.setColor(QPalette::Dark, QColor(0x16, 0x16, 0x18));
    p.setColor(QPalette::Shadow, Qt::black);
    p.setColor(QPalette::Highlight, QColor(0x3d, 0x7a, 0xd6));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(0x6c, 0xa8, 0xf0));
    p.setColor(QPalette::LinkVisited, QColor(0xa8, 0x8c, 0xe8));
    // Has to follow the calls above: setColor without a group writes the role for all groups, and
    // would overwrite these disabled colours.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabled);
    // Styles etch disabled text with the light colour; on a dark surface that reads as a
    // blur.
    p.setColor(QPalette::Disabled, QPalette::Light, window);
    return p;
}

void AppearanceFollower::apply()
{
    const std::optional<SystemAppearance::ColorScheme> desktop =
        system_ ? system_->colorScheme() : std::optional<SystemAppearance::ColorScheme>{};
    const ColorScheme scheme = schemeFor(Defaults::appearance.value(defaults_), desktop, startPalette_);
    // scheme_ starts as Light, so without applied_ a first run that resolves to Light would return
    // here and never install lightPalette_.
    if (applied_ && scheme == scheme_)
        return;
    applied_ = true;
    scheme_ = scheme;
    // The icons first: the palette change repaints every window.
    SymbolIcons::useDarkVariant(scheme == ColorScheme::Dark);
    QApplication::setPalette(scheme == ColorScheme::Dark ? darkPalette_ : lightPalette_);
    // Sent last, so that receivers already find the new icons and application palette in place.
    emit colorSchemeChanged(scheme);
}

} // namespace qv
