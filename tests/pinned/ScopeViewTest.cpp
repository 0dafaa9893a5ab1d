// The list chooser over the quick menu's scope state, in both of its layouts.

#include "pinned/ScopeView.h"

#include "foundation/Localization.h"
#include "quickmenu/QuickMenuFixture.h"
#include "store/GroupItem.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace qv;

namespace {

struct ScopeViewTest : qvtest::QuickMenuFixture, ::testing::WithParamInterface<GroupStyle> {
    ScopeViewTest()
    {
        for (const char *name : {"Work", "Home", "Recent images"}) {
            GroupItem *g = list(name[0] == 'R');
            g->setName(QString::fromLatin1(name));
            g->setPersistentId(g->name().toLower());
        }
        EXPECT_TRUE(save());
        makeState();
    }
    ScopeView &makeView(GroupStyle style)
    {
        ScopeView::Callbacks c;
        c.onSelected = [this](const PinnedScope &s) { selected << s.list.persistentId.value_or(QString()); };
        c.onManage = [this](const std::optional<PinnedListInfo> &l) { managed << (l ? l->name : QStringLiteral("<new>")); };
        c.onDelete = [this](const PinnedListInfo &l) { deleted << l.name; };
        c.dismiss = [this] { ++dismissals; };
        view = std::make_unique<ScopeView>(*manager, state->scopeState(), style, c);
        view->show();
        QCoreApplication::processEvents();
        return *view;
    }
    // A key typed into the program while the chooser shows: its monitor takes it. Each
    // press has a time of its own, as typed keys do.
    void key(Qt::Key k)
    {
        for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent event(type, k, Qt::NoModifier);
            event.setTimestamp(++typedAt);
            QApplication::sendEvent(view.get(), &event);
        }
    }
    QString persistentIdAt(int position) const { return view->scopes().value(position).persistentId.value_or(QString()); }
    // Opens a row's context menu and picks the entry with the given text; the entries'
    // enabled states are returned.
    QList<bool> contextMenu(int position, const QString &pick)
    {
        QWidget *row = view->rowWidget(position);
        EXPECT_TRUE(row);
        QList<bool> enabled;
        QTimer::singleShot(0, [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            ASSERT_TRUE(menu);
            QAction *chosen = nullptr;
            for (QAction *a : menu->actions()) {
                if (a->isSeparator())
                    continue;
                enabled << a->isEnabled();
                if (a->text() == pick && a->isEnabled())
                    chosen = a;
            }
            if (chosen) {
                menu->setActiveAction(chosen);
                QTest::keyClick(menu, Qt::Key_Return);
            } else {
                menu->close();
            }
        });
        const QPoint centre = row->rect().center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, centre, row->mapToGlobal(centre));
        QCoreApplication::sendEvent(row, &event);
        return enabled;
    }

    std::unique_ptr<ScopeView> view;
    QStringList selected;
    QStringList managed;
    QStringList deleted;
    int dismissals = 0;
    quint64 typedAt = 0;
};

// Looked up when a test runs: the tables are not there before the program starts.
QString manageEntry() { return Localization::localized(QStringLiteral("pin_context_manage_lists")); }
QString deleteEntry() { return Localization::localized(QStringLiteral("pin_context_delete_lists")); }

} // namespace

// The rows come in their order; the quick menu's current tab, written through its scope
// state, is where the arrows start; the arrows wrap (the list layout through its
// new-list row); Return chooses the highlighted list and dismisses; Escape dismisses.
TEST_P(ScopeViewTest, ArrowsReturnAndEscapeOverTheQuickMenusScopeState)
{
    const GroupStyle style = GetParam();
    const bool listLayout = style == GroupStyle::list;
    ScopeView &v = makeView(style);
    QStringList names;
    for (const PinnedListInfo &l : v.scopes())
        names << (l.presetId.isEmpty() ? l.name : l.presetId);
    ASSERT_EQ(names, (QStringList{"all", "favorite", "Work", "Home", "Recent images"}));
    const int last = listLayout ? 5 : 4; // the new-list row, or the last chip
    EXPECT_EQ(v.keyboardRows(), last + 1);

    // The quick menu switches to "favorite": its scope state tells the chooser.
    state->setCurrentTab(state->tabs()[1]);
    state->syncScopeTab();
    EXPECT_EQ(v.keyboardIndex(), listLayout ? -1 : 1) << "only the chips follow the current list";

    struct Step {
        Qt::Key key;
        int index;
    };
    const Step walk[] = {{Qt::Key_Down, 2}, {Qt::Key_Up, 1}, {Qt::Key_Left, 0}, {Qt::Key_Up, last}, {Qt::Key_Right, 0}};
    for (const Step &s : walk) {
        key(s.key);
        EXPECT_EQ(v.keyboardIndex(), s.index) << names.value(s.index).toStdString();
    }
    EXPECT_TRUE(selected.isEmpty()) << "moving chooses nothing unless asked to";

    key(Qt::Key_Return);
    EXPECT_EQ(selected, QStringList{persistentIdAt(0)});
    EXPECT_EQ(dismissals, 1);

    key(Qt::Key_Up);
    key(Qt::Key_Return);
    if (listLayout) {
        EXPECT_EQ(managed, QStringList{"<new>"}) << "Return on the new-list row asks for a list";
        EXPECT_EQ(selected.size(), 1);
    } else {
        EXPECT_EQ(selected.value(1), persistentIdAt(4));
        EXPECT_TRUE(managed.isEmpty());
    }
    EXPECT_EQ(dismissals, 2);

    key(Qt::Key_Escape);
    EXPECT_EQ(dismissals, 3);
    key(Qt::Key_A);
    EXPECT_EQ(dismissals, 3) << "other keys do nothing";
    EXPECT_TRUE(deleted.isEmpty());

    // Moving with immediate choice: each list reached is chosen, the new-list row is not.
    v.setSelectByKeyboardWhenMovingImmediately(true);
    selected.clear();
    v.setKeyboardIndex(3);
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    EXPECT_EQ(selected, listLayout ? QStringList{persistentIdAt(4)} : (QStringList{persistentIdAt(4), persistentIdAt(0)}));
}

// The context menu of a list asks to manage or delete that list; a preset's entries are
// disabled.
TEST_P(ScopeViewTest, TheContextMenuReachesManageAndDelete)
{
    makeView(GetParam());
    struct Case {
        int position;
        QString pick;
        QList<bool> enabled;
        QStringList managed;
        QStringList deleted;
    };
    const Case cases[] = {
        {0, manageEntry(), {false, false}, {}, {}},
        {1, deleteEntry(), {false, false}, {}, {}},
        {2, manageEntry(), {true, true}, {"Work"}, {}},
        {3, deleteEntry(), {true, true}, {"Work"}, {"Home"}},
        {4, deleteEntry(), {true, true}, {"Work"}, {"Home", "Recent images"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.position);
        EXPECT_EQ(contextMenu(c.position, c.pick), c.enabled);
        EXPECT_EQ(managed, c.managed);
        EXPECT_EQ(deleted, c.deleted);
    }
    EXPECT_EQ(dismissals, 0);
    EXPECT_EQ(view->scopes().size(), 5) << "the chooser deletes nothing itself";
}

INSTANTIATE_TEST_SUITE_P(Layouts, ScopeViewTest, ::testing::Values(GroupStyle::list, GroupStyle::flow),
                         [](const auto &info) { return info.param == GroupStyle::list ? "list" : "flow"; });
