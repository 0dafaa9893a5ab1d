// The view kit's window pieces that need no desktop: the appearance rule, the
// right-clickable view and the background material.
#include "testmain/TestSupport.h"

#include "foundation/Defaults.h"
#include "viewkit/AppearanceFollower.h"
#include "viewkit/RightClickableView.h"
#include "viewkit/SymbolIcons.h"
#include "viewkit/VisualEffectView.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QIcon>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include <gtest/gtest.h>

#include <optional>

using qv::AppearanceFollower;
using qv::SystemAppearance;
using Scheme = AppearanceFollower::ColorScheme;
using Desktop = SystemAppearance::ColorScheme;

namespace {

// QPalette derives its other colours from this one button colour, so a light grey is enough to
// give a whole light palette.
QPalette lightPalette()
{
    return QPalette(QColor(0xee, 0xee, 0xee));
}

// Rendered pictures go beside the test binaries, for a person to look at.
QString outputPath(const QString &name)
{
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/../test-output");
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name;
}

} // namespace

TEST(AppearanceFollower, TheSettingWinsAutomaticFollowsTheDesktopThenThePalette)
{
    const QPalette light = lightPalette();
    const QPalette dark = AppearanceFollower::darkPalette();
    // Where the setting is light or dark, the desktop and the palette both say the opposite, so
    // the row passes only if the setting wins. The automatic rows with a desktop preference
    // likewise start from the contrary palette.
    const struct {
        const char *what;
        qv::Appearance setting;
        // An empty value stands for a desktop that gives no answer, NoPreference for one that
        // answers without choosing. Both must fall through to the starting palette.
        std::optional<Desktop> desktop;
        QPalette start;
        Scheme expected;
    } cases[] = {
        {"light over a dark desktop", qv::Appearance::light, Desktop::PreferDark, dark, Scheme::Light},
        {"dark over a light desktop", qv::Appearance::dark, Desktop::PreferLight, light, Scheme::Dark},
        {"automatic, the desktop prefers dark", qv::Appearance::automatic, Desktop::PreferDark, light, Scheme::Dark},
        {"automatic, the desktop prefers light", qv::Appearance::automatic, Desktop::PreferLight, dark, Scheme::Light},
        {"automatic, no preference, light palette", qv::Appearance::automatic, Desktop::NoPreference, light, Scheme::Light},
        {"automatic, no preference, dark palette", qv::Appearance::automatic, Desktop::NoPreference, dark, Scheme::Dark},
        {"automatic, no portal, dark palette", qv::Appearance::automatic, std::nullopt, dark, Scheme::Dark},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(AppearanceFollower::schemeFor(c.setting, c.desktop, c.start), c.expected);
    }
    // 1 means dark and 2 means light. An unknown number or a value of the wrong type counts as no
    // preference and must not be read as a scheme, not even the string "dark".
    EXPECT_EQ(SystemAppearance::fromPortalValue(QVariant(1u)), Desktop::PreferDark);
    EXPECT_EQ(SystemAppearance::fromPortalValue(QVariant(2u)), Desktop::PreferLight);
    EXPECT_EQ(SystemAppearance::fromPortalValue(QVariant(7u)), Desktop::NoPreference);
    EXPECT_EQ(SystemAppearance::fromPortalValue(QVariant(QStringLiteral("dark"))), Desktop::NoPreference);
}

TEST(AppearanceFollower, SwitchesTheApplicationPaletteAtOnceAndOnlyWhenTheSchemeChanges)
{
    qvtest::TempProfile profile;
    // The palette has to be light before the follower is built, because the test expects the
    // follower to start out light.
    QApplication::setPalette(lightPalette());
    AppearanceFollower follower(qv::UserDefaults::standard(), nullptr);
    QList<Scheme> changes;
    QObject::connect(&follower, &AppearanceFollower::colorSchemeChanged, [&](Scheme s) { changes.append(s); });
    EXPECT_EQ(follower.colorScheme(), Scheme::Light);
    // No event loop runs between this call and the check below, so the palette must be switched
    // inside the call itself.
    qv::Defaults::appearance.set(qv::Appearance::dark);
    EXPECT_TRUE(AppearanceFollower::isDark(QApplication::palette()));
    qv::Defaults::appearance.set(qv::Appearance::dark);
    // The application palette is dark by now, yet automatic must bring light back. The follower
    // therefore cannot take its answer from the current palette, or it would stay dark for good.
    qv::Defaults::appearance.set(qv::Appearance::automatic);
    // Three settings are written but only two changes reported, since setting dark a second time
    // leaves the scheme as it was.
    EXPECT_EQ(changes, (QList<Scheme>{Scheme::Dark, Scheme::Light}));
    EXPECT_FALSE(AppearanceFollower::isDark(QApplication::palette()));
}

// Symbols of the program's icon theme come in the scheme's variant, also those made
// before the switch, whether the desktop's theme is the program's own or one that lacks
// the symbols (they come from the fallback theme then).
TEST(AppearanceFollower, ThemeSymbolsMadeBeforeASwitchAreDrawnInTheNewScheme)
{
    qvtest::TempProfile profile;
    QApplication::setPalette(lightPalette());
    const QIcon probe = qv::SymbolIcons::icon(QStringLiteral("gear")); // the program's theme is set up
    (void)probe;
    // Read after the first icon was made, and kept so that the theme can be put back at the end
    // for tests that run later in the same process.
    const QString ownTheme = QIcon::themeName();
    // Averages the lightness of the nearly opaque pixels only, so the empty ground and the soft
    // edges do not blur the result. An icon without such pixels gives -1, which fails the dark
    // scheme's check for more than 128.
    auto lightness = [](const QIcon &icon) {
        const QImage image = icon.pixmap(16, 16).toImage();
        int sum = 0;
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (const QColor c = image.pixelColor(x, y); c.alpha() > 200) {
                    sum += c.lightness();
                    ++n;
                }
        return n ? sum / n : -1;
    };
    // A follower is built anew for each theme, after the theme is set, and goes away at the end of
    // its round.
    for (const QString &desktopTheme : {ownTheme, QStringLiteral("hicolor")}) {
        QIcon::setThemeName(desktopTheme);
        AppearanceFollower follower(qv::UserDefaults::standard(), nullptr);
        // Both icons are made once, before any switch, and drawn again after each one. Making them
        // anew after a switch would miss the point, which is that existing icons change too.
        const QIcon gear = qv::SymbolIcons::icon(QStringLiteral("gear"));
        const QIcon settings = qv::SymbolIcons::icon(QStringLiteral("switch.2"));
        for (const QIcon &icon : {gear, settings})
            EXPECT_LT(lightness(icon), 128) << desktopTheme.toStdString();
        // Symbols contrast with their ground: dark ones, below 128, in the light scheme and light
        // ones, above 128, in the dark scheme.
        qv::Defaults::appearance.set(qv::Appearance::dark);
        for (const QIcon &icon : {gear, settings})
            EXPECT_GT(lightness(icon), 128) << desktopTheme.toStdString();
        qv::Defaults::appearance.set(qv::Appearance::light);
        for (const QIcon &icon : {gear, settings})
            EXPECT_LT(lightness(icon), 128) << desktopTheme.toStdString();
        // Leaves the setting at automatic, so the next round's follower does not start from an
        // explicit choice.
        qv::Defaults::appearance.set(qv::Appearance::automatic);
    }
    QIcon::setThemeName(ownTheme);
}

TEST(RightClickableView, ARightPressSetsTheFlagEveryTimeALeftPressNeverAndNeitherGoesOn)
{
    QWidget parent;
    int parentPresses = 0;
    // Qt passes a mouse press that a child ignores on to its parent, where this filter sees it. A
    // count of zero therefore means that the view accepted every press.
    class Counting : public QObject {
    public:
        explicit Counting(int &n) : n_(n) {}
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::MouseButtonPress)
                ++n_;
            // False lets the event go on as usual, so counting does not change what the parent
            // does with it.
            return false;
        }
        int &n_;
    } counting(parentPresses);
    parent.installEventFilter(&counting);
    QList<bool> written;
    // The view belongs to the parent and is deleted with it.
    auto *view = new qv::RightClickableView([&](bool v) { written.append(v); }, &parent);
    view->resize(40, 40);
    auto press = [&](Qt::MouseButton b) {
        QMouseEvent e(QEvent::MouseButtonPress, QPointF(5, 5), view->mapToGlobal(QPointF(5, 5)), b, b, Qt::NoModifier);
        // sendEvent() delivers the press before it returns, so the results can be read without
        // running the event loop.
        QApplication::sendEvent(view, &e);
    };
    press(Qt::RightButton);
    press(Qt::RightButton);
    press(Qt::LeftButton);
    // The second right press must write true again even though the flag was already set, and the
    // left press must write nothing, not even false.
    EXPECT_EQ(written, (QList<bool>{true, true}));
    EXPECT_EQ(parentPresses, 0);
}

TEST(VisualEffectView, MaterialsFollowThePaletteAndAChangeKeepsTheSameView)
{
    qv::VisualEffectView view(qv::VisualEffectView::Material::UnderWindowBackground);
    view.resize(120, 40);
    const QColor before = view.fillColor();
    view.setMaterial(qv::VisualEffectView::Material::Popover);
    EXPECT_EQ(view.material(), qv::VisualEffectView::Material::Popover);
    view.setBlendingMode(qv::VisualEffectView::BlendingMode::WithinWindow);
    // Material and blending mode are changed on the same view, and its fill must follow both
    // without the view being built again.
    EXPECT_LT(view.fillColor().alphaF(), before.alphaF());

    // Every material in both schemes, side by side.
    const QList<qv::VisualEffectView::Material> materials{
        qv::VisualEffectView::Material::WindowBackground, qv::VisualEffectView::Material::UnderWindowBackground,
        qv::VisualEffectView::Material::Popover,          qv::VisualEffectView::Material::Menu,
        qv::VisualEffectView::Material::Sidebar,          qv::VisualEffectView::Material::HudWindow};
    // One column of 120 pixels for each of the six materials and one row of 40 for each palette,
    // so the sheet is 720 by 80.
    QImage sheet(120 * materials.size(), 80, QImage::Format_ARGB32);
    sheet.fill(Qt::magenta); // what shows through
    QPainter painter(&sheet);
    int x = 0;
    for (auto material : materials) {
        int y = 0;
        for (const QPalette &palette : {lightPalette(), AppearanceFollower::darkPalette()}) {
            qv::VisualEffectView v(material);
            v.setPalette(palette);
            v.resize(120, 40);
            const QColor fill = v.fillColor();
            // The fill must be dark exactly when the palette is dark, except for HudWindow, which
            // stays dark under the light palette too.
            EXPECT_EQ(fill.lightness() < 128, AppearanceFollower::isDark(palette) || material == qv::VisualEffectView::Material::HudWindow);
            v.render(&painter, QPoint(x, y));
            y += 40;
        }
        x += 120;
    }
    // The painter has to let go of the image before the image is saved.
    painter.end();
    EXPECT_TRUE(sheet.save(outputPath(QStringLiteral("visual-effect-materials.png"))));
}
