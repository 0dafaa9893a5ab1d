// The tutorial's catalogue and the model that walks through it.
#include "testmain/TestSupport.h"

#include "foundation/HotKeyName.h"
#include "foundation/Localization.h"
#include "platform/KeyCombination.h"
#include "tutorial/TutorialMedia.h"
#include "tutorial/TutorialViewModel.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace qv;

namespace {

// One expected step, as keys rather than shown texts. An empty video or image means the step has
// none; each row below fills exactly one of the two.
struct Step {
    const char *section, *video, *image, *shortTitle, *title, *description;
};

// Row order matters: the test below compares by position, so a row added in the middle shifts the
// ones after it. The sections hold 5, 5, 4 and 1 steps.
const Step kCatalogue[] = {
    {"main_window", "intro-1080", "", "main_window_intro_short", "main_window_intro", "main_window_intro_desc"},
    {"main_window", "followfrontmost-1080", "", "main_window_follow_frontmost", "main_window_follow_frontmost", "main_window_follow_frontmost_desc"},
    {"main_window", "collection-lists-1080", "", "main_window_manual_collection", "main_window_manual_collection", "main_window_manual_collection_desc"},
    {"main_window", "sketch-simple-full-1080", "", "main_window_sketch", "main_window_sketch", "main_window_sketch_desc"},
    {"main_window", "videolinks-1080", "", "main_window_videolinks_short", "main_window_videolinks", "main_window_videolinks_desc"},
    {"quick_menu", "quickuse", "", "quick_use_short", "quick_use", "quickuse_desc"},
    {"quick_menu", "quickmenu-format-preset", "", "preset_paste_format", "preset_paste_format", "preset_paste_format_desc"},
    {"quick_menu", "quickmenu-format", "", "quick_paste_format", "quick_paste_format", "quick_paste_format_desc"},
    {"quick_menu", "pastestack-drag", "", "drag_image_to_file", "drag_image_to_file", "drag_image_to_file_desc"},
    {"quick_menu", "quickmenu-pinboard", "", "call_pinboards", "call_pinboards", "call_pinboards_desc"},
    {"paste_stack", "pastestack-present", "", "paste_stack_intro", "paste_stack_intro", "paste_stack_intro_desc"},
    {"paste_stack", "pastestack-fill-form", "", "paste_stack_fill_form", "paste_stack_fill_form", "paste_stack_fill_form_desc"},
    {"paste_stack", "pastestack-split", "", "paste_stack_quick_fill_form", "paste_stack_quick_fill_form", "paste_stack_quick_fill_form_desc"},
    {"paste_stack", "pastestack-collect", "", "paste_stack_collect", "paste_stack_collect", "paste_stack_collect_desc"},
    {"status_bar", "", "statusbar_marked", "status_bar_functions", "status_bar_functions", "status_bar_functions_desc"},
};

} // namespace

TEST(TutorialCatalogue, FifteenStepsInFourSectionsInTheirOrder)
{
    TutorialViewModel model;
    const QList<TutorialSection> &sections = model.tutorialSections();
    // Fatal, because the next lines index up to sections[3].
    ASSERT_EQ(sections.size(), 4);
    EXPECT_EQ(sections[0].id, TutorialSection::mainWindow().id);
    EXPECT_EQ(sections[1].id, TutorialSection::quickMenu().id);
    EXPECT_EQ(sections[2].id, TutorialSection::pasteStack().id);
    EXPECT_EQ(sections[3].id, TutorialSection::statusBar().id);

    const QList<Tutorial> &all = model.allTutorials();
    // Fatal too: the loop uses one index for both the flat list and the expected rows.
    ASSERT_EQ(all.size(), int(std::size(kCatalogue)));
    QSet<QUuid> ids;
    // Runs on across sections and is never reset: the first quick menu step is row 5, the status
    // bar step row 14.
    int i = 0;
    for (const TutorialSection &s : sections) {
        EXPECT_FALSE(s.tutorials.isEmpty());
        for (const Tutorial &t : s.tutorials) {
            const Step &want = kCatalogue[i];
            SCOPED_TRACE(want.shortTitle);
            EXPECT_EQ(s.title, QLatin1String(want.section));
            // The flat list must be the sections joined end to end, with nothing reordered between
            // the two views.
            EXPECT_EQ(all[i].id, t.id);
            EXPECT_EQ(t.video, QLatin1String(want.video));
            EXPECT_EQ(t.image, QLatin1String(want.image));
            EXPECT_EQ(t.shortTitle, QLatin1String(want.shortTitle));
            EXPECT_EQ(t.title, QLatin1String(want.title));
            EXPECT_EQ(t.description, QLatin1String(want.description));
            // A set drops duplicates, so two steps sharing an id would leave fewer than 15
            // entries.
            ids << t.id;
            ++i;
        }
    }
    EXPECT_EQ(ids.size(), 15) << "every step has an identity of its own";
    // Built once per process: a second model walks the same steps.
    EXPECT_EQ(TutorialViewModel().allTutorials().first().id, all.first().id);
}

// A lookup that hands back its own key is taken to mean that the text is missing, so these checks
// compare each result with the key that was asked for.
TEST(TutorialCatalogue, EveryStepHasItsStillAndEnglishTexts)
{
    // The media root is static and outlives a test, so each test that reads media sets it itself
    // and does not depend on the order tests run in.
    TutorialMedia::setRoot(QString());
    TutorialViewModel model;
    for (const TutorialSection &s : model.tutorialSections()) {
        EXPECT_NE(Localization::localized(s.title), s.title);
        for (const Tutorial &t : s.tutorials) {
            SCOPED_TRACE(t.shortTitle.toStdString());
            // A step with a clip finds its still under the video's name; the status bar step has
            // no clip and uses its image name.
            EXPECT_FALSE(TutorialMedia::stillPath(t.video.isEmpty() ? t.image : t.video).isEmpty());
            for (const QString &key : {t.shortTitle, t.title, t.description})
                EXPECT_NE(Localization::localized(key), key);
        }
    }
    // These keys belong to no step, so the loop above does not reach them.
    for (const char *key : {"tutorial_title", "previous", "next", "done"})
        EXPECT_NE(Localization::localized(QString::fromLatin1(key)), QString::fromLatin1(key));
}

TEST(TutorialCatalogue, EveryStepWithAVideoShipsItsClip)
{
    TutorialMedia::setRoot(QString());
    TutorialViewModel model;
    for (const Tutorial &t : model.allTutorials()) {
        SCOPED_TRACE(t.shortTitle.toStdString());
        const QUrl clip = TutorialMedia::clipUrl(t.video);
        // Checks both directions: a step with a video must have a clip, and the step without one
        // must get an empty URL.
        EXPECT_EQ(clip.isEmpty(), t.video.isEmpty());
        if (!clip.isEmpty()) {
            // Small enough to keep in the program: a few hundred kilobytes at most.
            QFile f(QLatin1Char(':') + clip.path());
            // The colon put before the path makes QFile read from the resources built into the
            // program. A failure here ends the whole test, not just this step.
            ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << clip.toString().toStdString();
            // These four bytes are the EBML signature that opens every Matroska file, so a renamed
            // file of another type is caught.
            EXPECT_EQ(f.read(4), QByteArray("\x1a\x45\xdf\xa3", 4)) << "a WebM (Matroska) file";
            EXPECT_LT(f.size(), 400 * 1024);
        }
    }
}

TEST(TutorialCatalogue, StepTextsNameTheHotKeysAsTheProgramShowsThem)
{
    // The step that teaches a hot key names its default as the tray menu and the
    // settings show it; none says "Meta", the name Qt gives the Super key.
    const struct {
        const char *description;
        // Holding the hot key rather than a written-out shortcut lets the expected text follow a
        // changed default.
        const HotKeyName &hotKey;
    } cases[] = {
        {"main_window_intro_desc", HotKeyNames::pinnedWindow()},
        {"quickuse_desc", HotKeyNames::popup()},
        {"paste_stack_intro_desc", HotKeyNames::copyStackQuote()},
        {"paste_stack_quick_fill_form_desc", HotKeyNames::copyAndSplit()},
    };
    for (const auto &c : cases) {
        // The default is dereferenced unchecked, so only hot keys that have one may be listed
        // above.
        const Shortcut s = *c.hotKey.defaultShortcut();
        const QString shown = KeyCombination(s.key, s.modifiers).toDisplayText();
        EXPECT_TRUE(Localization::localized(QString::fromLatin1(c.description)).contains(shown))
            << c.description << " should say " << shown.toStdString();
    }
    TutorialViewModel model;
    // Covers all steps, not just the four above. The match is case-sensitive and finds parts of
    // words: "Metadata" would fail as well.
    for (const Tutorial &t : model.allTutorials())
        for (const QString &key : {t.shortTitle, t.title, t.description})
            EXPECT_FALSE(Localization::localized(key).contains(QLatin1String("Meta"))) << key.toStdString();
}

TEST(TutorialCatalogue, StepTextsNameTheControlsAsTheProgramShowsThem)
{
    // A step that teaches a control names it by the text the program shows on it (its
    // entry, tooltip or setting), so that a user can find it.
    const struct {
        // A description may appear more than once when it must name several controls, as the
        // sketch step does; each row is checked separately.
        const char *description, *control;
    } cases[] = {
        {"main_window_follow_frontmost_desc", "pin_apps_frontmost"},
        {"main_window_manual_collection_desc", "pin_bottom_auto_collect_tooltip"},
        {"main_window_sketch_desc", "pin_bottom_collapse_or_expand_tooltip"},
        {"main_window_sketch_desc", "main_window_auto_collapse"},
        {"main_window_videolinks_desc", "pin_title_lists_link"},
    };
    for (const auto &c : cases) {
        const QString shown = Localization::localized(QString::fromLatin1(c.control));
        // Without a text of its own the control would yield its key, and the search below would
        // look for that key in the description.
        ASSERT_NE(shown, QString::fromLatin1(c.control));
        EXPECT_TRUE(Localization::localized(QString::fromLatin1(c.description)).contains(shown))
            << c.description << " should name " << shown.toStdString();
    }

    // Whatever a step puts in quotes is a text the program shows somewhere.
    QFile file(Localization::tableRoot() + QStringLiteral("/en.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QSet<QString> texts;
    // Malformed JSON gives an empty object, which leaves no known texts, so any quoted name then
    // fails below.
    const QJsonObject table = QJsonDocument::fromJson(file.readAll()).object();
    for (auto it = table.begin(); it != table.end(); ++it)
        if (it.value().isString())
            texts.insert(it.value().toString());
    // Matches curly quotes only. Excluding the closing quote from the capture keeps neighbours
    // apart: “A” or “B” gives A and B, not one long match.
    const QRegularExpression quoted(QStringLiteral("\u201C([^\u201D]*)\u201D"));
    TutorialViewModel model;
    for (const Tutorial &t : model.allTutorials()) {
        const QString description = Localization::localized(t.description);
        for (auto m = quoted.globalMatch(description); m.hasNext();) {
            const QString name = m.next().captured(1);
            // The quoted name must equal an entire table value; being part of a longer text is not
            // enough.
            EXPECT_TRUE(texts.contains(name)) << t.description.toStdString() << " quotes \"" << name.toStdString()
                                              << "\", which the program shows nowhere";
        }
    }
}

TEST(TutorialNavigation, NextAndPreviousWalkAcrossSectionsAndStopAtTheEnds)
{
    TutorialViewModel model;
    // The spy counts only from here on, so whatever the model did while being constructed is not
    // included.
    QSignalSpy changes(&model, &TutorialViewModel::selectionChanged);
    EXPECT_EQ(model.selection().video, QStringLiteral("intro-1080"));
    EXPECT_FALSE(model.hasPrevious());
    EXPECT_TRUE(model.hasNext());
    // At the first step this must change nothing and also stay silent.
    model.previous();
    EXPECT_EQ(model.selectionIndex(), 0);
    EXPECT_EQ(changes.size(), 0);

    // From index 0, four moves reach index 4, the last of the five main window steps.
    for (int i = 0; i < 4; ++i)
        model.next();
    EXPECT_EQ(model.selection().video, QStringLiteral("videolinks-1080"));
    model.next(); // the last step of a section leads to the first of the next one
    EXPECT_EQ(model.selection().id, TutorialSection::quickMenu().tutorials.first().id);
    // Four moves plus the one across the section border; the refused previous() added none.
    EXPECT_EQ(changes.size(), 5);
    EXPECT_TRUE(changes.last().at(0).toBool()) << "next and previous slide the marker";

    // The status bar section has a single step, so its first is also the last of the catalogue.
    model.select(TutorialSection::statusBar().tutorials.first());
    EXPECT_FALSE(model.hasNext());
    EXPECT_TRUE(model.hasPrevious());
    // Drops the signal from the jump above, so that the count below belongs to next() alone.
    changes.clear();
    model.next();
    EXPECT_EQ(changes.size(), 0);
    // Goes back across a section border, from index 14 to 13, the last paste stack step.
    model.previous();
    EXPECT_EQ(model.selection().video, QStringLiteral("pastestack-collect"));
}

// Two ways in are compared: select() stays silent when the step is already selected, while
// setSelection() announces even an unchanged one. Both must ignore a step whose id is unknown.
TEST(TutorialNavigation, SelectingTheSelectedStepPublishesNothingWhileOpenersAlwaysDo)
{
    TutorialViewModel model;
    QSignalSpy changes(&model, &TutorialViewModel::selectionChanged);
    model.select(model.selection());
    EXPECT_EQ(changes.size(), 0);

    // A step that is not of the catalogue is never selected.
    Tutorial stranger = model.allTutorials().at(3);
    // Everything but the id still equals the real step at index 3, so only a lookup by id can
    // reject it.
    stranger.id = QUuid::createUuid();
    model.select(stranger);
    model.setSelection(stranger);
    EXPECT_EQ(changes.size(), 0);
    EXPECT_EQ(model.selectionIndex(), 0);

    model.setSelection(model.selection());
    // Fatal, since last() on an empty list is not allowed.
    ASSERT_EQ(changes.size(), 1);
    EXPECT_FALSE(changes.last().at(0).toBool()) << "an opener's step shows without animation";
    // Index 2 within the quick menu is row 7 of the catalogue, after the five main window steps.
    model.setSelection(TutorialSection::quickMenu().tutorials.at(2));
    EXPECT_EQ(model.selection().title, QStringLiteral("quick_paste_format"));
}
