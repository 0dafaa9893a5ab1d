// The smart lists a new user gets fill from what is copied, and the lists page counts
// them: their rules run on the page's own counting connections.
#include "ListsEnvFixture.h"

#include "foundation/UserDefaults.h"
#include "history/Seeding.h"
#include "lists/ListsSettings.h"
#include "lists/ListsTableModel.h"
#include "store/ObjectRef.h"

#include <QSignalSpy>

using namespace qv;

namespace {

// Seeds the preset smart lists, then stores four items: a bare link, a bare address, a sentence
// holding both, and a plain note.
struct PresetSmartLists : qvtest::ListsEnvFixture {
    PresetSmartLists()
    {
        // Seeding gets a settings file of its own inside the test's profile, apart from the
        // standard defaults.
        UserDefaults defaults(m.profile.path() + QStringLiteral("/seeding.ini"));
        Seeding(store(), defaults, {}).createPresetSmartLists();
        // One copy of each kind a new user makes first.
        items << addItem(QStringLiteral("link"), 1, QStringLiteral("https://example.org/docs/page?id=42"))
              << addItem(QStringLiteral("mail"), 2, QStringLiteral("hello@example.com"))
              << addItem(QStringLiteral("sentence"), 3, QStringLiteral("see https://example.org or write to hello@example.com"))
              << addItem(QStringLiteral("note"), 4, QStringLiteral("a note"));
        save();
    }
    // Finds a seeded list by its preset id among the visible lists. The result is null if there is
    // none, so callers check it before use.
    GroupItem *preset(const char *presetId)
    {
        for (GroupItem *g : Lists(store()).fetchVisibleLists())
            if (g->presetId() == QLatin1String(presetId))
                return g;
        return nullptr;
    }

    QList<ObjectRef<HistoryItem>> items;
};

} // namespace

TEST_F(PresetSmartLists, LinksAndEmailAddressesFillAndTheirCountsShow)
{
    // The sentence contains a link and an address yet belongs to neither list, so each list has
    // exactly one member.
    const struct {
        const char *presetId;
        QStringList members;
    } cases[] = {
        {"link", {QStringLiteral("link")}},
        {"email", {QStringLiteral("mail")}},
    };
    ListsSettings page(env);
    QSignalSpy counted(&page, &ListsSettings::countsReady);
    page.show();
    ASSERT_TRUE(counted.wait(5000));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.presetId);
        GroupItem *list = preset(c.presetId);
        ASSERT_NE(list, nullptr);
        QStringList members;
        // Membership is fetched directly from the store and the count is read from the page, so
        // the two ways of evaluating a rule have to agree.
        for (HistoryItem *i : Lists(store()).fetchItems(*list))
            members << i->persistentId();
        EXPECT_EQ(members, c.members);
        const QModelIndex count = page.model()->indexOf(list->objectId(), ListsTableModel::CountColumn);
        EXPECT_EQ(count.data().toString(), QString::number(c.members.size()));
    }
}
