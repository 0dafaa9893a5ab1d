/*
 * Takes one holder through present, dismiss and present again over a real parent window. The test
 * changes the caller's flag and then calls update(), and the coordinator holds the window that
 * results. Because the coordinator lives through the whole test, the same child can be shown a
 * second time.
 */
#include "preview/SubWindowHelper.h"

#include "PreviewSupport.h"

#include <QLabel>

#include <gtest/gtest.h>

using namespace qv;
using namespace qvtest;

TEST(SubWindowHolder, MakesOneChildWindowOverTheAnchorsWindowAndKeepsIt)
{
    QWidget parent;
    parent.setGeometry(100, 100, 320, 240);
    auto *anchor = new QLabel(QStringLiteral("anchor"), &parent);
    parent.show();
    int built = 0;
    SubWindowHolderView::Coordinator coordinator([&built] {
        ++built;
        return std::make_unique<QLabel>(QStringLiteral("empty"));
    });
    bool presented = false;
    QRect where(0, 0, 10, 10);
    // Later writes to the flag reach the holder without rebuilding it, so the flag must outlive
    // it.
    SubWindowHolderView holder(presented, where);
    holder.update(coordinator, anchor);
    EXPECT_FALSE(coordinator.window()) << "nothing until presented";

    presented = true;
    holder.update(coordinator, anchor);
    QWidget *child = coordinator.window();
    ASSERT_TRUE(child);
    EXPECT_TRUE(child->isVisible());
    EXPECT_TRUE(child->isWindow());
    EXPECT_EQ(child->parentWidget(), &parent);
    EXPECT_EQ(child->geometry(), parent.frameGeometry());
    EXPECT_TRUE(child->windowFlags() & Qt::FramelessWindowHint);

    presented = false;
    holder.update(coordinator, anchor);
    EXPECT_FALSE(child->isVisible());
    EXPECT_EQ(coordinator.window(), child) << "closed, kept";

    presented = true;
    holder.update(coordinator, anchor);
    EXPECT_EQ(coordinator.window(), child);
    EXPECT_TRUE(child->isVisible());
    // Two presentations, one factory call.
    EXPECT_EQ(built, 1);
}
