/*
 * Drives a popover through its holder: it is presented, measured from its content, placed beside
 * the anchor, closed, and dragged off into a window of its own. The fixture places the holder,
 * which is the anchor, in a plain window and gives it a builder that records the contents it
 * makes, so tests can resize the latest one or see it destroyed. The window has to be shown before
 * the popover can appear, and showing is waited for because it depends on event processing.
 */
#include "ViewkitSupport.h"
#include "testmain/TestSupport.h"
#include "viewkit/PopoverHolderView.h"

#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace qv;
using namespace qvtest;

namespace {

// A content whose size the test sets.
class SizedContent : public QWidget {
public:
    explicit SizedContent(QSize size) : size_(size) {}
    QSize sizeHint() const override { return size_; }
    // Storing the size alone would tell nobody; updateGeometry() is what announces to the
    // surrounding layout that the hint has changed.
    void setHint(QSize size)
    {
        size_ = size;
        updateGeometry();
    }

private:
    QSize size_;
};

struct PopoverFixture : testing::Test {
    QWidget window;
    PopoverHolderView *holder = nullptr;
    // QPointer turns null when its widget is destroyed, so an entry shows whether a content was
    // released without keeping it alive.
    QList<QPointer<SizedContent>> built;
    int detachedCalls = 0;

    // May be called again in one test once the previous holder is deleted, since it overwrites the
    // pointer. The window is the holder's parent and deletes a holder that is still there at the
    // end.
    void make(Edge edge = Edge::bottom, QSize contentSize = QSize(180, 90))
    {
        window.setGeometry(300, 200, 400, 300);
        holder = new PopoverHolderView(
            edge, QColor(255, 220, 0),
            [this, contentSize] {
                auto c = std::make_unique<SizedContent>(contentSize);
                // Recorded before the return, because ownership then passes to the caller and only
                // this weak pointer remains here.
                built.append(c.get());
                return c;
            },
            &window);
        holder->setGeometry(150, 120, 100, 30);
        holder->setOnDetached([this] { ++detachedCalls; });
        // Qt leaves a child hidden when it is added to a parent that is already visible, as
        // happens from the second edge on in the test that tries every edge.
        if (window.isVisible())
            holder->show();
    }
    // In global coordinates, because the popover's geometry is compared with it and a top-level
    // widget's geometry is relative to the screen.
    QRect anchorRect() const { return QRect(holder->mapToGlobal(QPoint(0, 0)), holder->size()); }
    // A click in the anchor's window beside the popover, the way the window system
    // delivers it.
    void clickOutside() { QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(20, 20)); }
};

} // namespace

TEST_F(PopoverFixture, ShowsSizedToItsContentOnTheChosenSideOnceTheAnchorIsInAWindow)
{
    make();
    holder->setPresented(true);
    EXPECT_FALSE(holder->popover()->isVisible()); // the anchor is in no shown window yet
    window.show();
    ASSERT_TRUE(waitUntil([&] { return holder->popover()->isVisible(); }));
    Popover *p = holder->popover();
    EXPECT_EQ(p->contentViewSize(), QSize(180, 90));
    EXPECT_EQ(p->size(), QSize(180, 90 + Popover::arrowSize));
    EXPECT_EQ(p->shownEdge(), Edge::bottom);
    // QRect::bottom() is the last row inside the rectangle, hence the + 1: an anchor with its top
    // at 320 and a height of 30 has its bottom at 349, and the popover starts at 350.
    EXPECT_EQ(p->geometry().top(), anchorRect().bottom() + 1); // below the anchor
    EXPECT_NEAR(p->geometry().center().x(), anchorRect().center().x(), 1);
    renderTo(*p, QStringLiteral("popover-below"));

    // The content grows: the popover follows; an empty measurement changes nothing.
    built.last()->setHint(QSize(240, 120));
    ASSERT_TRUE(waitUntil([&] { return p->contentViewSize() == QSize(240, 120); }));
    EXPECT_EQ(p->size(), QSize(240, 120 + Popover::arrowSize));
    // A QSize counts as empty when either side is zero, so a width of 0 is enough even though the
    // height is 50.
    built.last()->setHint(QSize(0, 50));
    QApplication::processEvents();
    EXPECT_EQ(p->contentViewSize(), QSize(240, 120));
}

// A content's own minimum and maximum size bound what it is measured at: one of a fixed
// width wider than its hint is shown whole, one capped lower than its hint is not given
// room it cannot fill.
TEST_F(PopoverFixture, AContentIsMeasuredWithinItsOwnMinimumAndMaximum)
{
    window.setGeometry(300, 200, 400, 300);
    holder = new PopoverHolderView(
        Edge::bottom, QColor(255, 220, 0),
        [] {
            auto c = std::make_unique<SizedContent>(QSize(180, 90));
            // A fixed width sets both minimum and maximum to 260, which raises the hinted 180; the
            // maximum height of 60 lowers the hinted 90.
            c->setFixedWidth(260);
            c->setMaximumHeight(60);
            return c;
        },
        &window);
    holder->setGeometry(150, 120, 100, 30);
    window.show();
    holder->setPresented(true);
    ASSERT_TRUE(waitUntil([&] { return holder->popover()->isVisible(); }));
    EXPECT_EQ(holder->popover()->contentViewSize(), QSize(260, 60));
    EXPECT_EQ(holder->popover()->size(), QSize(260, 60 + Popover::arrowSize));
}

TEST_F(PopoverFixture, EachEdgePlacesItOnThatSide)
{
    const struct {
        Edge edge;
        std::function<bool(const QRect &popover, const QRect &anchor)> beside;
    } cases[] = {
        {Edge::top, [](const QRect &p, const QRect &a) { return p.bottom() + 1 == a.top(); }},
        {Edge::bottom, [](const QRect &p, const QRect &a) { return p.top() == a.bottom() + 1; }},
        {Edge::leading, [](const QRect &p, const QRect &a) { return p.right() + 1 == a.left(); }},
        {Edge::trailing, [](const QRect &p, const QRect &a) { return p.left() == a.right() + 1; }},
    };
    for (const auto &c : cases) {
        make(c.edge, QSize(80, 40));
        window.show();
        holder->setPresented(true);
        ASSERT_TRUE(waitUntil([&] { return holder->popover()->isVisible(); }));
        EXPECT_TRUE(c.beside(holder->popover()->geometry(), anchorRect())) << int(c.edge);
        renderTo(*holder->popover(), QStringLiteral("popover-edge-%1").arg(int(c.edge)));
        holder->setPresented(false);
        EXPECT_FALSE(holder->popover()->isVisible());
        // Removed at once so that old anchors do not pile up in the window; the pointer dangles
        // until make() replaces it in the next pass.
        delete holder;
    }
}

TEST_F(PopoverFixture, APopoverThatWouldLeaveTheScreenGoesToTheOtherSide)
{
    make(Edge::bottom, QSize(100, 200));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // The anchor's top lies 40 below the window's and it is 30 high, so it ends 31 pixels above
    // the last screen row. A content 200 high cannot fit there, but it can above.
    window.setGeometry(screen.left() + 100, screen.bottom() - 100, 300, 90);
    holder->setGeometry(10, 40, 100, 30);
    window.show();
    holder->setPresented(true);
    ASSERT_TRUE(waitUntil([&] { return holder->popover()->isVisible(); }));
    EXPECT_EQ(holder->popover()->shownEdge(), Edge::top);
    EXPECT_EQ(holder->popover()->geometry().bottom() + 1, anchorRect().top());
}

TEST_F(PopoverFixture, AClickOutsideClosesItWritesFalseAndReleasesTheContent)
{
    make();
    window.show();
    holder->setPresented(true);
    ASSERT_TRUE(waitUntil([&] { return holder->popover()->isVisible(); }));
    // Kept as a weak pointer of its own, because built.last() will name the second content after
    // the next show.
    QPointer<SizedContent> first = built.last();
    clickOutside();
    ASSERT_TRUE(waitUntil([&] { return !holder->popover()->isVisible(); }));
    EXPECT_FALSE(holder->isPresented());
    ASSERT_TRUE(waitUntil([&] { return first.isNull(); })); // released, built anew next time
    holder->setPresented(true);
    ASSERT_TRUE(waitUntil([&] { return holder->popover()->isVisible(); }));
    EXPECT_EQ(built.size(), 2); // made with the holder, then once per show after a close
    QTest::keyClick(holder->popover(), Qt::Key_Escape);
    EXPECT_FALSE(holder->isPresented());
}

TEST_F(PopoverFixture, DraggingItAwayDetachesItIntoAFloatingWindow)
{
    make();
    window.show();
    holder->setPresented(true);
    ASSERT_TRUE(waitUntil([&] { return holder->popover()->isVisible(); }));
    QPointer<Popover> first = holder->popover();
    // Just past the arrow's height and near the left border, so the press lands on the popover's
    // body and not on the strip beside the arrow.
    const QPoint grip(5, Popover::arrowSize + 5);
    QTest::mousePress(first, Qt::LeftButton, {}, grip);
    // Built by hand so that the left button counts as held during the move: a move event names no
    // button of its own, and the held ones go in the next argument. Local and global positions
    // both shift by 60, so they agree on the distance dragged.
    QMouseEvent drag(QEvent::MouseMove, QPointF(grip + QPoint(60, 60)), first->mapToGlobal(QPointF(grip + QPoint(60, 60))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(first, &drag);

    // Detaching must keep the same object alive; the checks below dereference it.
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isDetached());
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->parentWidget(), nullptr);
    EXPECT_TRUE(first->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(holder->isPresented());
    EXPECT_EQ(detachedCalls, 1);
    // The holder already has another popover for the next show, while the dragged one is found
    // only in its detached list.
    EXPECT_NE(holder->popover(), first.data());
    EXPECT_EQ(holder->detachedPopovers(), QList<Popover *>{first.data()});

    // The binding no longer reaches the detached window; true opens a second popover.
    holder->setPresented(false);
    EXPECT_TRUE(first->isVisible());
    holder->setPresented(true);
    ASSERT_TRUE(waitUntil([&] { return holder->popover()->isVisible(); }));
    EXPECT_TRUE(first->isVisible());
    clickOutside(); // closes only the attached one
    ASSERT_TRUE(waitUntil([&] { return !holder->popover()->isVisible(); }));
    EXPECT_TRUE(first->isVisible());
    renderTo(*first, QStringLiteral("popover-detached"));

    first->close(); // the user closes it: it is released
    // Waited for because the object may outlive the close() call until events are processed; after
    // that the holder must not list it any more.
    ASSERT_TRUE(waitUntil([&] { return first.isNull(); }));
    EXPECT_TRUE(holder->detachedPopovers().isEmpty());
}
