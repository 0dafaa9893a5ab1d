// The tutorial window, offscreen: its openers, its bottom bar, its sidebar and the media
// area's clip or still.
#include "testmain/TestSupport.h"

#include "tutorial/TutorialContentView.h"
#include "tutorial/TutorialIndicators.h"
#include "tutorial/TutorialMedia.h"
#include "tutorial/TutorialMediaView.h"
#include "tutorial/TutorialSideBar.h"
#include "tutorial/TutorialView.h"
#include "tutorial/TutorialViewModel.h"
#include "tutorial/TutorialWindow.h"
#include "tutorial/TutorialWindowController.h"
#include "viewkit/StyledButton.h"

#include <QLabel>
#include <QMediaPlayer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <functional>

#include <gtest/gtest.h>

using namespace qv;

namespace {

struct Tutorials {
    Tutorials() { TutorialMedia::setRoot(QString()); }
    ~Tutorials() { TutorialMedia::setRoot(QString()); }

    TutorialView &view() { return *controller.window().view(); }
    TutorialIndicators &bar() { return *view().indicators(); }
    void click(QWidget *w, QPoint at = {})
    {
        QTest::mouseClick(w, Qt::LeftButton, {}, at.isNull() ? w->rect().center() : at);
    }

    TutorialViewModel model;
    TutorialWindowController controller{model};
};

} // namespace

TEST(TutorialWindow, OpenersShowTheLastStepOrTheStepTheyAskFor)
{
    Tutorials t;
    EXPECT_FALSE(t.controller.hasWindow());
    t.controller.showTutorial();
    ASSERT_TRUE(t.controller.isVisible());
    TutorialWindow &w = t.controller.window();
    EXPECT_EQ(w.size(), QSize(757, 540));
    EXPECT_EQ(w.minimumSize(), w.maximumSize()) << "never resized";
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Tutorial"));
    EXPECT_EQ(t.model.selectionIndex(), 0);

    // The settings window's help button on the paste-format page: the third quick-menu step.
    t.controller.showTutorial(TutorialSection::quickMenu(), 2);
    EXPECT_EQ(t.model.selection().title, QStringLiteral("quick_paste_format"));
    EXPECT_EQ(t.view().content()->titleLabel()->text(), QStringLiteral("Choose a format as you paste"));
    t.controller.showTutorial(TutorialSection::pasteStack(), 9); // no such step: as it was
    EXPECT_EQ(t.model.selection().title, QStringLiteral("quick_paste_format"));
    t.controller.showTutorial(TutorialSection::mainWindow().tutorials.first());
    EXPECT_EQ(t.model.selectionIndex(), 0);

    // Closing by the close button hides the window and empties the player, as "done" does.
    t.model.next();
    w.close();
    EXPECT_FALSE(t.controller.isVisible());
    EXPECT_TRUE(t.model.player().source().isEmpty());
    t.controller.showTutorial();
    EXPECT_EQ(&t.controller.window(), &w) << "the same window comes back";
    EXPECT_EQ(t.model.selectionIndex(), 1);
}

TEST(TutorialWindow, SettingsHelpKeysOpenTheStepOfTheirPage)
{
    Tutorials t;
    const struct {
        const char *key;
        const TutorialSection &section;
        int index;
    } cases[] = {
        {"quick_menu", TutorialSection::quickMenu(), 0},
        {"quick_paste_format", TutorialSection::quickMenu(), 2},
        {"main_window", TutorialSection::mainWindow(), 0},
        {"paste_stack", TutorialSection::pasteStack(), 0},
    };
    for (const auto &c : cases) {
        t.controller.showTutorialFor(QString::fromLatin1(c.key));
        EXPECT_EQ(t.model.selection().id, c.section.tutorials.at(c.index).id) << c.key;
    }
    // An unknown key: where it was; no key (the About page's manual): from the start.
    t.controller.showTutorialFor(QStringLiteral("general"));
    EXPECT_EQ(t.model.selection().id, TutorialSection::pasteStack().tutorials.first().id);
    t.controller.showTutorialFor(QString());
    EXPECT_EQ(t.model.selectionIndex(), 0);
    EXPECT_TRUE(t.controller.isVisible());
}

TEST(TutorialWindow, TheOutlineShowsTheSelectedStepWithItsHeadingAndTheManualStartsAtTheTop)
{
    Tutorials t;
    t.controller.showTutorial();
    TutorialSideBar &side = *t.view().sideBar();
    TutorialIndicators &bar = t.bar();
    QWidget *viewport = side.stepLabel(0)->parentWidget()->parentWidget();
    const auto inSight = [&](QLabel *l) {
        const int top = l->mapTo(viewport, QPoint()).y();
        return top >= 0 && top + l->height() <= viewport->height();
    };
    ASSERT_FALSE(inSight(side.stepLabel(14))) << "the outline is taller than its place; nothing to scroll otherwise";
    // The steps below the window's edge are announced by a scroll bar inside the window.
    QScrollArea *area = side.findChild<QScrollArea *>();
    ASSERT_NE(area, nullptr);
    QScrollBar *scrollBar = area->verticalScrollBar();
    EXPECT_TRUE(scrollBar->isVisible()) << "nothing shows that the outline goes on";
    const QRect barInWindow(scrollBar->mapTo(&t.controller.window(), QPoint()), scrollBar->size());
    EXPECT_TRUE(t.controller.window().rect().contains(barInWindow));
    EXPECT_LE(barInWindow.right(), side.mapTo(&t.controller.window(), QPoint()).x() + side.width());
    EXPECT_EQ(scrollBar->maximum(), side.stepLabel(0)->parentWidget()->height() - viewport->height());

    // Walked to the end and closed with "done", as a reader of the whole tutorial does.
    t.click(&bar, bar.dotRect(14).center());
    EXPECT_TRUE(inSight(side.stepLabel(14)));
    EXPECT_GT(side.scrollOffset(), 0);
    t.click(bar.doneButton());

    // Each opener: the step it shows, and the outline scrolled to show the step and,
    // for a section's first step, the section's heading.
    const struct {
        const char *opener;
        std::function<void()> open;
        int step;
        int heading; // -1: the heading need not be in sight
    } cases[] = {
        {"the manual", [&] { t.controller.showFromStart(); }, 0, 0},
        {"the last step", [&] { t.controller.showTutorial(TutorialSection::statusBar(), 0); }, 14, 3},
        {"the About page's manual", [&] { t.controller.showTutorialFor(QString()); }, 0, 0},
        {"the copy stack's help", [&] { t.controller.showTutorialFor(QStringLiteral("paste_stack")); }, 10, 2},
        {"the quick menu's help", [&] { t.controller.showTutorialFor(QStringLiteral("quick_menu")); }, 5, 1},
        {"the paste format's help", [&] { t.controller.showTutorialFor(QStringLiteral("quick_paste_format")); }, 7, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.opener);
        c.open();
        ASSERT_TRUE(t.controller.isVisible());
        EXPECT_EQ(t.model.selectionIndex(), c.step);
        EXPECT_TRUE(inSight(side.stepLabel(c.step)));
        if (c.heading >= 0) {
            EXPECT_TRUE(inSight(side.sectionLabel(c.heading)));
        }
        if (c.step == 0) {
            EXPECT_EQ(side.scrollOffset(), 0) << "the outline whole from its top";
            EXPECT_TRUE(inSight(side.stepLabel(1)));
        }
        // Closed by its close button between openers.
        t.controller.window().close();
    }
}

TEST(TutorialWindow, TheBottomBarWalksTheStepsAndDoneClosesTheWindow)
{
    Tutorials t;
    t.controller.showTutorial();
    TutorialIndicators &bar = t.bar();
    EXPECT_FALSE(bar.previousButton()->isVisible());
    EXPECT_GT(bar.previousButton()->width(), 0) << "an invisible previous keeps its place";
    const QRect firstDot = bar.dotRect(0);
    t.click(&bar, bar.previousButton()->geometry().center()); // its place does nothing
    EXPECT_EQ(t.model.selectionIndex(), 0);

    t.click(bar.nextButton());
    EXPECT_EQ(t.model.selectionIndex(), 1);
    EXPECT_TRUE(bar.previousButton()->isVisible());
    EXPECT_EQ(bar.dotRect(0), firstDot) << "the dots stay where they are";
    t.click(bar.previousButton());
    EXPECT_EQ(t.model.selectionIndex(), 0);

    // The eleventh dot: the first step of the copy stack; the sidebar's marker goes to its label.
    t.click(&bar, bar.dotRect(10).center());
    EXPECT_EQ(t.model.selection().id, TutorialSection::pasteStack().tutorials.first().id);
    TutorialSideBar &side = *t.view().sideBar();
    ASSERT_TRUE(qvtest::waitUntil([&] { return side.markerCenter() == side.markerTarget(); }, 2000));
    EXPECT_EQ(side.markerTarget(), side.stepLabel(10)->geometry().center().y());
    EXPECT_TRUE(side.stepLabel(10)->font().bold());
    EXPECT_FALSE(side.stepLabel(0)->font().bold());

    // The last step: "done" instead of "next", and its image.
    t.click(&bar, bar.dotRect(14).center());
    EXPECT_FALSE(bar.nextButton()->isVisible());
    ASSERT_TRUE(bar.doneButton()->isVisible());
    EXPECT_FALSE(t.view().content()->media()->still().isNull()) << "the tray's picture";
    t.click(bar.doneButton());
    EXPECT_FALSE(t.controller.isVisible());
    EXPECT_TRUE(t.model.player().source().isEmpty());

    // Back again on the step last shown.
    t.controller.showTutorial();
    EXPECT_EQ(t.model.selectionIndex(), 14);
}

TEST(TutorialWindow, SectionHeadingsSelectTheirFirstStep)
{
    Tutorials t;
    t.controller.showTutorial();
    TutorialSideBar &side = *t.view().sideBar();
    QSignalSpy changes(&t.model, &TutorialViewModel::selectionChanged);
    t.click(side.sectionLabel(1));
    EXPECT_EQ(t.model.selection().video, QStringLiteral("quickuse"));
    t.click(side.sectionLabel(1));
    EXPECT_EQ(changes.size(), 1) << "clicking it again changes nothing";
    t.click(side.stepLabel(3));
    EXPECT_EQ(t.model.selection().video, QStringLiteral("sketch-simple-full-1080"));
}

TEST(TutorialMediaArea, TheClipReplacesTheStillOnlyWhenItPlaysAndNeverSounds)
{
    TutorialMedia::setRoot(QStringLiteral(QV_TUTORIAL_TEST_MEDIA));
    TutorialViewModel model;
    TutorialMediaView media(model.player());
    media.show();
    EXPECT_EQ(model.player().audioOutput(), nullptr);

    const auto step = [](const char *video, const char *image = "") {
        return Tutorial{QUuid::createUuid(), QString::fromLatin1(image), QString::fromLatin1(video), {}, {}, {}};
    };
    // A clip that does not decode: its still stays, and nothing tells of an error.
    media.start(step("broken"));
    EXPECT_FALSE(media.still().isNull());
    QTest::qWait(500);
    EXPECT_FALSE(media.isShowingVideo());
    EXPECT_FALSE(media.still().isNull());

    // A step without a clip (not recorded yet): its still.
    media.start(step("missing-clip", ""));
    EXPECT_FALSE(media.isShowingVideo());

    // A clip that plays takes the still's place and loops.
    media.start(step("clip"));
    EXPECT_FALSE(media.still().isNull()) << "the still shows while the clip loads";
    ASSERT_TRUE(qvtest::waitUntil([&] { return media.isShowingVideo(); }, 10000));
    EXPECT_EQ(model.player().loops(), int(QMediaPlayer::Infinite));

    // An image step: the image, and the player stops decoding.
    media.start(step("", "clip"));
    EXPECT_FALSE(media.isShowingVideo());
    EXPECT_NE(model.player().playbackState(), QMediaPlayer::PlayingState);
    TutorialMedia::setRoot(QString());
}
