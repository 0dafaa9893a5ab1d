/*
 * Tests what happens when the pointer rests on, enters or leaves a widget: tips, long hovers, and
 * the hover and selection effects with the colours they inherit. Enter and leave events are sent
 * by hand, and time passes only when a test advances its ManualScheduler, so delays and animations
 * are checked to the millisecond. Colours and flags are set on a surrounding widget and read back
 * further in. The last test opens several tips together and checks that arranging them removes
 * their overlaps.
 */
#include "ViewkitSupport.h"
#include "testmain/ManualScheduler.h"
#include "viewkit/HoveredEffect.h"
#include "viewkit/LongHover.h"
#include "viewkit/SelectedEffect.h"
#include "viewkit/Tip.h"
#include "viewkit/UnPresentTip.h"
#include "viewkit/ViewEnvironment.h"

#include <QCursor>
#include <QEnterEvent>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace qv;
using namespace qvtest;

namespace {

// Delivers the event directly and synchronously without moving the real pointer, so code that asks
// QCursor still sees the old position.
void enter(QWidget *w)
{
    QEnterEvent e(QPointF(1, 1), QPointF(1, 1), w->mapToGlobal(QPointF(1, 1)));
    QApplication::sendEvent(w, &e);
}

void leave(QWidget *w)
{
    QEvent e(QEvent::Leave);
    QApplication::sendEvent(w, &e);
}

// A box with a blue accent away from the pointer, so that only the test's own
// events hover what is in it.
struct EffectFixture : testing::Test {
    // Declared before the box, so it is destroyed after it and after the effects the box owns,
    // which were given this clock.
    ManualScheduler clock;
    QWidget box;
    QLabel *label = new QLabel(QStringLiteral("Row"));

    EffectFixture()
    {
        QCursor::setPos(0, 0);
        box.setGeometry(400, 400, 200, 40);
        // Set on the box, so that effects placed inside it find the colour by looking outwards.
        ViewEnvironment::setAccentColor(&box, QColor(0, 0, 255));
    }
    void showFilledBy(QWidget *effect)
    {
        // setParent hides a widget, so the effect is placed inside before the box is shown and
        // then appears with it.
        effect->setParent(&box);
        effect->setGeometry(box.rect());
        box.show();
    }
    // Reads the role that a QLabel draws its text with.
    QColor labelColor() const { return label->palette().color(QPalette::WindowText); }
};

struct HoverFixture : testing::Test {
    ManualScheduler clock;
    QWidget window;
    QLabel *target = new QLabel(QStringLiteral("Hover me"), &window);

    HoverFixture()
    {
        window.setGeometry(200, 200, 300, 200);
        // Set well inside the window, with space on all sides of the target.
        target->setGeometry(100, 80, 100, 30);
        window.show();
    }
};

} // namespace

TEST_F(HoverFixture, ATipShowsAfterTwoSecondsOfRestAndHidesOnLeaving)
{
    UnPresentTip tip(target, QStringLiteral("open_quickmenu_tooltip"), Edge::top, clock);
    enter(target);
    clock.advance(1900);
    EXPECT_FALSE(tip.isPresent());
    leave(target);
    // If leaving did not stop the first wait, its remaining 100 ms would run out during the next
    // advance and the tip would show too early.
    enter(target); // entering again starts the two seconds anew
    clock.advance(1999);
    EXPECT_FALSE(tip.isPresent());
    // 1999 + 1 completes the 2000 ms, which pins the delay to the exact millisecond.
    clock.advance(1);
    ASSERT_TRUE(tip.isPresent());
    ASSERT_NE(tip.popover(), nullptr);
    // The constructor was given a key, and text() returns the sentence looked up for it.
    EXPECT_EQ(tip.text(), QStringLiteral("Open the quick menu at the text cursor"));
    EXPECT_TRUE(tip.popover()->windowFlags() & Qt::WindowDoesNotAcceptFocus);
    // QRect::bottom() is the last row inside the rectangle, so adding 1 gives the row where the
    // target must begin: the tip touches it without a gap.
    EXPECT_EQ(tip.popover()->geometry().bottom() + 1, target->mapToGlobal(QPoint(0, 0)).y());
    renderTo(*tip.popover(), QStringLiteral("tip"));
    leave(target);
    EXPECT_FALSE(tip.isPresent());
    EXPECT_EQ(tip.popover(), nullptr);
}

TEST_F(HoverFixture, ATipWithHoverSwitchedOffFollowsOnlyItsOwner)
{
    Tip tip(target, QStringLiteral("clear_tooltip"), Edge::bottom, true, clock);
    enter(target);
    // More than twice the usual delay, so a hover wait that was still running would have ended.
    clock.advance(5000);
    EXPECT_FALSE(tip.isPresent());
    // The popover is there without advancing the clock: the owner's call has no delay.
    tip.setPresent(true);
    EXPECT_NE(tip.popover(), nullptr);
    leave(target);
    EXPECT_TRUE(tip.isPresent());
    tip.setPresent(false);
    EXPECT_EQ(tip.popover(), nullptr);
}

TEST_F(HoverFixture, LongHoverReportsTheRestOnceAndEveryExit)
{
    QList<bool> reports;
    // The first visit lasts 200 of the 500 ms and reports only its exit. The second reports true
    // at 500 ms, nothing more during the next 1000, and false on leaving.
    new LongHover(target, std::chrono::milliseconds(500), [&](bool on) { reports.append(on); }, clock);
    enter(target);
    clock.advance(200);
    leave(target); // left early: false all the same
    enter(target);
    clock.advance(500);
    clock.advance(1000);
    leave(target);
    EXPECT_EQ(reports, (QList<bool>{false, true, false}));
}

TEST(Environment, NearestSetterWinsAndDefaultsHoldElsewhere)
{
    QWidget outer;
    auto *inner = new QWidget(&outer);
    auto *leaf = new QWidget(inner);
    // Built in the same steps as the expected default, because QColor equality compares the alpha
    // exactly.
    QColor tenthGray(Qt::gray);
    tenthGray.setAlphaF(0.1f);
    EXPECT_EQ(ViewEnvironment::hoveredColor(leaf), tenthGray);
    // Without a setter around it, the accent falls back to the palette's highlight colour.
    EXPECT_EQ(ViewEnvironment::accentColor(leaf), outer.palette().color(QPalette::Highlight));
    EXPECT_FALSE(ViewEnvironment::isSelected(leaf));
    EXPECT_TRUE(ViewEnvironment::buttonBackgrounds(leaf).isEmpty());

    ViewEnvironment::setAccentColor(&outer, Qt::red);
    ViewEnvironment::setAccentColor(inner, Qt::blue);
    // The leaf takes the inner widget's colour, while the outer one keeps its own.
    EXPECT_EQ(ViewEnvironment::accentColor(leaf), QColor(Qt::blue));
    EXPECT_EQ(ViewEnvironment::accentColor(&outer), QColor(Qt::red));
    ViewEnvironment::setButtonBackgrounds(&outer, Qt::white, Qt::gray, Qt::black);
    EXPECT_EQ(ViewEnvironment::buttonBackgrounds(leaf).size(), 3);
    // Gray was the second of the three colours, so this also checks that their order maps to the
    // right states.
    EXPECT_EQ(ViewEnvironment::buttonBackgrounds(leaf).value(ButtonState::pressed), QColor(Qt::gray));
    ViewEnvironment::setForegroundStyle(inner, Qt::darkGreen);
    EXPECT_EQ(leaf->palette().color(QPalette::WindowText), QColor(Qt::darkGreen)); // plain widgets follow
}

TEST_F(EffectFixture, HoverPaintsItsColourAndTurnsTheContentWhite)
{
    ViewEnvironment::setForegroundStyle(&box, QColor(128, 128, 128));
    auto *effect = new HoveredEffect(label, HoveredStyle::accent(), 6, true, clock);
    showFilledBy(effect);
    EXPECT_EQ(effect->foreground(), QColor(128, 128, 128));
    EXPECT_EQ(labelColor(), QColor(128, 128, 128));

    enter(effect);
    // Half of the 100 ms animation, hence a highlight near 0.5; the next 50 ms must bring it to
    // exactly 1.
    clock.advance(50);
    EXPECT_NEAR(effect->highlight(), 0.5, 0.01);
    clock.advance(50);
    EXPECT_EQ(effect->highlight(), 1.0);
    EXPECT_EQ(effect->highlightColor(), QColor(0, 0, 255));
    EXPECT_EQ(labelColor(), QColor(Qt::white));
    // Halfway across and three rows down, the point is clear of both the rounded corners and the
    // text.
    EXPECT_EQ(render(box).pixelColor(100, 3), QColor(0, 0, 255));
    renderTo(box, QStringLiteral("hovered-effect"));

    leave(effect);
    clock.advance(100);
    EXPECT_EQ(effect->highlight(), 0.0);
    EXPECT_EQ(labelColor(), QColor(128, 128, 128));

    QColor tenthGray(Qt::gray);
    tenthGray.setAlphaF(0.1f);
    // Neither style nor accent is given and there is no parent, so the default hover colour has to
    // appear.
    HoveredEffect plain(new QLabel, std::nullopt, 6, false, clock);
    EXPECT_EQ(plain.highlightColor(), tenthGray);
    HoveredEffect custom(new QLabel, HoveredStyle::custom(Qt::red), 6, false, clock);
    enter(&custom);
    EXPECT_EQ(custom.highlight(), 1.0); // without animation: at once
    EXPECT_EQ(custom.highlightColor(), QColor(Qt::red));
}

// Entered while the layout stretched it over the resting pointer (a row of chips built
// again under it), then narrowed or moved away by the layout: no leave event comes, and
// the hover ends all the same, the content back in its own colour. One still under the
// pointer keeps its hover.
TEST_F(EffectFixture, AHoverEndsWhenTheLayoutTakesTheEffectFromUnderThePointer)
{
    struct Case {
        const char *name;
        // Both rectangles are in the box's coordinates: first the place where the enter event
        // arrives, then the place the layout gives the effect.
        QRect entered;
        QRect laidOut;
        // Whether the hover must survive the move.
        bool hovered;
    };
    const Case cases[] = {
        {"narrowed", {0, 0, 200, 40}, {0, 0, 40, 40}, false},
        {"moved", {100, 0, 60, 40}, {0, 0, 60, 40}, false},
        {"narrowed, still under the pointer", {0, 0, 200, 40}, {120, 0, 80, 40}, true},
    };
    ViewEnvironment::setForegroundStyle(&box, QColor(128, 128, 128));
    box.show();
    // The pointer rests at x = 150 in the box. The first two cases end up covering 0 to 39 and 0
    // to 59 and lose it; the third covers 120 to 199 and keeps it.
    QCursor::setPos(box.mapToGlobal(QPoint(150, 20)));
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        auto *chip = new QLabel(QStringLiteral("Chip"));
        auto *effect = new HoveredEffect(chip, std::nullopt, 6, false, clock, &box);
        effect->setGeometry(k.entered);
        effect->show();
        enter(effect);
        // Without this, a hover that never began would pass for one that had ended.
        ASSERT_TRUE(effect->isHovered());
        effect->setGeometry(k.laidOut);
        // Lets posted events run before the state is read.
        QCoreApplication::processEvents();
        EXPECT_EQ(effect->isHovered(), k.hovered);
        EXPECT_EQ(chip->palette().color(QPalette::WindowText), k.hovered ? QColor(Qt::white) : QColor(128, 128, 128));
        // Removed so that the next case's effect is alone in the box.
        delete effect;
    }
    // Takes the pointer off the box again, so that it does not hover widgets of later tests.
    QCursor::setPos(0, 0);
}

TEST_F(EffectFixture, SelectionFollowsTheFlagAroundItAndNestedHoverStaysWhite)
{
    auto *hover = new HoveredEffect(label, std::nullopt, 6, false, clock);
    // The effects are nested, selection outside and hover inside, so the white text colour has to
    // pass through the hover effect to reach the label.
    auto *selected = new SelectedEffect(hover, 6);
    showFilledBy(selected);
    EXPECT_FALSE(selected->isHighlighted());
    EXPECT_NE(labelColor(), QColor(Qt::white));

    // The flag is set on the box and not on the effect, which has to notice a change made around
    // it.
    ViewEnvironment::setButtonStateFlag(&box, true);
    EXPECT_TRUE(selected->isHighlighted());
    EXPECT_EQ(labelColor(), QColor(Qt::white)); // through the hover effect
    EXPECT_EQ(render(box).pixelColor(100, 3), QColor(0, 0, 255));
    renderTo(box, QStringLiteral("selected-effect"));

    ViewEnvironment::setButtonStateFlag(&box, false);
    EXPECT_FALSE(selected->isHighlighted());
    EXPECT_NE(render(box).pixelColor(100, 3), QColor(0, 0, 255));
}

TEST(TipArrangement, ShownTipsOfNeighbouringControlsNeverCoverEachOtherNorWhatIsKeptClear)
{
    // A footer of close controls whose tips are long: on their own sides they would lie
    // over each other.
    ManualScheduler clock;
    QWidget bar;
    bar.setGeometry(60, 300, 340, 30);
    struct Spec {
        int x;
        const char *text;
        Edge edge;
    };
    QList<Tip *> tips;
    // The controls stand as little as 24 points apart while their tips are far wider, so tips on
    // the same side collide.
    for (const Spec &s : {Spec{8, "The next page, and more items on this one", Edge::bottom},
                          Spec{40, "The previous page of the list", Edge::top},
                          Spec{230, "Search the whole history, or just type", Edge::top},
                          Spec{256, "Paste as plain text", Edge::bottom},
                          Spec{282, "Output formats for every paste", Edge::trailing},
                          Spec{306, "The quick menu's settings, right click for the usual ones", Edge::trailing}}) {
        auto *control = new QLabel(QStringLiteral("•"), &bar);
        control->setGeometry(s.x, 5, 20, 20);
        // Hover is switched off, so the tips open only through setPresent.
        tips << new Tip(control, QString::fromLatin1(s.text), s.edge, true, clock);
    }
    bar.show();
    // Beside the bar, where a legend stands.
    const QRect legend(401, 200, 200, 90);
    // The popovers whose placement is read below exist only while their tips are present.
    for (Tip *tip : tips)
        tip->setPresent(true);
    // Bodies over bodies, and arrows across bodies.
    const auto overlapping = [&] {
        int n = 0;
        for (qsizetype i = 0; i < tips.size(); ++i)
            for (qsizetype j = 0; j < tips.size(); ++j) {
                if (i == j)
                    continue;
                const Popover::Placement a = tips[i]->popover()->shownPlacement();
                const Popover::Placement b = tips[j]->popover()->shownPlacement();
                // The loops visit each pair in both orders. Two bodies are counted once, through i
                // < j, but arrows are counted both ways, since a's arrow over b's body is a
                // different fault from the reverse.
                n += (i < j && a.body.intersects(b.body)) + a.stem.intersects(b.body);
            }
        return n;
    };
    ASSERT_GT(overlapping(), 0) << "the case would show nothing";

    // The legend starts at x = 401, just past the bar's last column at 399, so tips near the right
    // end have to keep out of it.
    Tip::arrange(tips, {legend});
    EXPECT_EQ(overlapping(), 0);
    const QRect screen = bar.screen()->availableGeometry();
    for (Tip *tip : tips) {
        SCOPED_TRACE(tip->text().toStdString());
        const Popover::Placement p = tip->popover()->shownPlacement();
        const QRect frame = p.frame;
        // Placements are compared in screen coordinates, so the control is mapped there as well.
        // Rectangles that only touch do not intersect in Qt, which is why the frame is grown by
        // one point before the check that it is still beside its control.
        const QRect target(tip->target()->mapToGlobal(QPoint(0, 0)), tip->target()->size());
        EXPECT_FALSE(p.body.intersects(legend));
        EXPECT_FALSE(p.stem.intersects(legend));
        EXPECT_TRUE(screen.contains(frame));
        // Still beside its control, its arrow reaching the control's centre.
        EXPECT_TRUE(frame.adjusted(-1, -1, 1, 1).intersects(target));
        // The edge is read back from the popover, since arranging may have chosen another than the
        // one asked for. A tip above or below has to span the control's centre in x, one at the
        // side in y.
        const bool alongX = tip->popover()->shownEdge() == Edge::top || tip->popover()->shownEdge() == Edge::bottom;
        if (alongX)
            EXPECT_TRUE(frame.left() < target.center().x() && target.center().x() < frame.right());
        else
            EXPECT_TRUE(frame.top() < target.center().y() && target.center().y() < frame.bottom());
    }
}
