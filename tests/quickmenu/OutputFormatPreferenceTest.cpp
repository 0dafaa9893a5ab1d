/*
 * Drives the output-format options through real widgets: two copies of the options page that must
 * agree with the stored flags and with each other, and a brush button that lights up for active
 * formats and opens the same options in a popover. Clicks are read back through
 * OutputFormatterUtils::flag, and flags written directly are read back from the widgets, so the
 * binding is tested both ways. Every test starts with a TempProfile, because its checks count on
 * fresh settings.
 */
#include "quickmenu/OutputFormatPreference.h"

#include "capture/OutputFormatterUtils.h"
#include "foundation/Localization.h"
#include "foundation/UserDefaults.h"
#include "testmain/Contrast.h"
#include "testmain/TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace qv;

TEST(OutputFormatPreference, EveryControlIsBoundToItsSetting)
{
    // Declared first: the widgets are built on its settings and, destroyed in reverse order, are
    // gone before it ends.
    qvtest::TempProfile profile;
    OutputFormatPreference page;       // the settings page
    OutputFormatPreference popover(false); // the quick menu's popover
    EXPECT_TRUE(page.showsDescription());
    EXPECT_FALSE(popover.showsDescription());

    const QStringList shown{"plainMode", "outputPreview", "lowerCase", "upperCase", "capitalizeWords",
                            "titleCase", "sentenceCase", "stripAllWhiteSpaces", "removeExtraSpaces"};
    // A name without a control gives null, so the loop asserts both pointers before it uses them.
    EXPECT_EQ(page.control(QStringLiteral("pasteAsFiles")), nullptr);
    for (const QString &name : shown) {
        QAbstractButton *here = page.control(name);
        QAbstractButton *there = popover.control(name);
        ASSERT_TRUE(here && there) << name.toStdString();
        // Fresh settings: everything off.
        EXPECT_FALSE(here->isChecked()) << name.toStdString();
        EXPECT_FALSE(OutputFormatterUtils::flag(name));
        // One click on each copy: the page switches the flag on, the popover switches it off. Each
        // name thus ends as it began, and plainMode still reads "off" after the loop.
        here->click();
        EXPECT_TRUE(OutputFormatterUtils::flag(name)) << name.toStdString();
        EXPECT_TRUE(there->isChecked()) << name.toStdString(); // the same setting, shown in both
        there->click();
        EXPECT_FALSE(OutputFormatterUtils::flag(name));
        EXPECT_FALSE(here->isChecked());
        EXPECT_TRUE(here->isEnabled());
    }
    // The two switches say what they are.
    EXPECT_EQ(page.control(QStringLiteral("plainMode"))->text(), Localization::localized(QStringLiteral("off")));
    UserDefaults::standard().set(QStringLiteral("plainMode"), true); // written elsewhere
    EXPECT_EQ(page.control(QStringLiteral("plainMode"))->text(), Localization::localized(QStringLiteral("on")));
    // Several case formats may be on together.
    page.control(QStringLiteral("upperCase"))->click();
    // Clicked second, so upperCase still being checked shows that lowerCase did not switch it off.
    page.control(QStringLiteral("lowerCase"))->click();
    EXPECT_TRUE(page.control(QStringLiteral("upperCase"))->isChecked());

    page.resize(page.sizeHint());
    page.show();
    QApplication::processEvents();
    page.grab().save(qvtest::outputDir() + QStringLiteral("/output-format-options.png"));
}

TEST(OutputFormatPreference, TheBrushIsBlueWhileAFormatIsOn)
{
    qvtest::TempProfile profile;
    OutputFormatterUtils formats(UserDefaults::standard());
    FormatBrushButton brush(formats);
    EXPECT_FALSE(brush.isHighlighted());

    OutputFormatterUtils::setFlag(QStringLiteral("upperCase"), true);
    EXPECT_TRUE(brush.isHighlighted());
    OutputFormatterUtils::setFlag(QStringLiteral("upperCase"), false);
    EXPECT_FALSE(brush.isHighlighted());
    // The flags beside the formats leave it as it is.
    OutputFormatterUtils::setFlag(QStringLiteral("plainMode"), true);
    // plainMode and outputPreview are both on at the check below, yet no format is.
    OutputFormatterUtils::setFlag(QStringLiteral("outputPreview"), true);
    EXPECT_FALSE(brush.isHighlighted());
}

TEST(OutputFormatPreference, TheBrushOpensAndClosesTheOptionsAboveIt)
{
    qvtest::TempProfile profile;
    QWidget host;
    host.resize(300, 400);
    FormatBrushButton brush(&host);
    brush.move(140, 360);
    host.show();
    // Watches from before the first click, so that opening is signal 0 and closing signal 1.
    QSignalSpy presence(&brush, &FormatBrushButton::outputPreferencePresentChanged);

    brush.click();
    ASSERT_TRUE(brush.isOutputPreferencePresent());
    Popover *p = brush.popover();
    ASSERT_TRUE(p && p->content());
    // The cast is unchecked: it relies on the popover's content being an OutputFormatPreference.
    EXPECT_FALSE(static_cast<OutputFormatPreference *>(p->content())->showsDescription());
    EXPECT_GE(p->content()->width(), FormatBrushButton::kPopoverWidth);
    EXPECT_GE(p->content()->width(), p->content()->sizeHint().width()); // nothing cut off
    EXPECT_EQ(p->shownEdge(), Edge::top);
    p->grab().save(qvtest::outputDir() + QStringLiteral("/format-brush-popover.png"));

    brush.click();
    EXPECT_FALSE(brush.isOutputPreferencePresent());
    // Must stop the test on a mismatch, since the next line reads the second signal.
    ASSERT_EQ(presence.count(), 2);
    EXPECT_FALSE(presence.at(1).at(0).toBool());
}
