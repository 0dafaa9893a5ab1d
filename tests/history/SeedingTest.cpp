#include "ListsFixture.h"

#include "foundation/UserDefaults.h"
#include "history/Lists.h"
#include "history/Seeding.h"

#include <QFile>
#include <QLockFile>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

using namespace qv;
using qvtest::labels;
using qvtest::ListsFixture;

namespace {

// Stands in for the capture's split-and-store: one plain-text item per non-empty line.
struct SeedFixture : ListsFixture {
    UserDefaults defaults{profile() + QStringLiteral("/seed.ini")};
    QList<HistoryItem *> stored;
    std::function<void()> beforeStoring;

    QString profile() { return m.profile.path(); }

    Seeding seeding()
    {
        return Seeding(store(), defaults, [this](const QString &text, const QString &application,
                                                 std::function<void(const QList<HistoryItem *> &)> done) {
            if (beforeStoring)
                beforeStoring();
            QList<HistoryItem *> items;
            int n = 0;
            for (const QString &line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
                items << addItem(QStringLiteral("sample%1").arg(n), n, line, {}, application);
                ++n;
            }
            stored << items;
            done(items);
        });
    }

    QStringList presetIds()
    {
        QStringList out;
        for (GroupItem *g : Lists(store()).fetchVisibleLists())
            out << QStringLiteral("%1:%2").arg(g->presetId()).arg(g->pin());
        out.sort();
        return out;
    }
};

// The file's bytes as they are on disk (a settings object of this process would share the
// writer's copy of the file, and wait for it).
QByteArray fileText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(Seeding, FirstStartSeedsOnceAndEveryStartEnsuresPresets)
{
    SeedFixture f;
    f.seeding().initCoreData();
    EXPECT_TRUE(f.defaults.boolValue(QStringLiteral("firstlaunched")));
    const QStringList expected{"all:1", "email:8", "favorite:2", "file:4", "image:3", "link:7",
                               "notes:6", "remote:5", "tutorial:9"};
    EXPECT_EQ(f.presetIds(), expected);
    GroupItem *tutorial = Lists(f.store()).tutorialList();
    ASSERT_TRUE(tutorial);
    ASSERT_FALSE(f.stored.isEmpty());
    EXPECT_EQ(tutorial->items().size(), f.stored.size());
    EXPECT_FALSE(f.view()->hasChanges());

    // The smart lists were made in table order, each with one rule.
    FetchRequest byRow(EntityKind::GroupItem);
    byRow.predicate = Predicate::equals(QStringLiteral("isSmartList"), true);
    QStringList order;
    for (GroupItem *g : f.view()->fetch<GroupItem>(byRow)) {
        order << g->presetId();
        EXPECT_EQ(g->smartListOptions().size(), 1) << g->presetId().toStdString();
    }
    EXPECT_EQ(order, (QStringList{"image", "file", "remote", "notes", "link", "email"}));

    // A second start adds nothing, but a preset deleted meanwhile comes back.
    Lists(f.store()).deleteList(*Lists(f.store()).favoriteList(), true);
    f.stored.clear();
    f.seeding().initCoreData();
    EXPECT_EQ(f.presetIds(), expected);
    EXPECT_TRUE(f.stored.isEmpty());
}

// A first start that ends (a crash) once its sample items are stored never stores them
// again: its mark is in the settings file before them, also while a write of the file
// waits for the disk (its lock held here until the samples come, or for 2 s).
TEST(Seeding, TheFirstStartsMarkIsInTheFileBeforeTheSamplesAreStored)
{
    SeedFixture f;
    const QString path = f.defaults.filePath();
    QLockFile fileLock(path + QStringLiteral(".lock"));
    ASSERT_TRUE(fileLock.tryLock(0));
    std::mutex m;
    std::condition_variable cv;
    bool storing = false;
    std::thread guard([&] {
        std::unique_lock lock(m);
        cv.wait_for(lock, std::chrono::seconds(2), [&] { return storing; });
        fileLock.unlock();
    });
    std::optional<bool> markInFile;
    f.beforeStoring = [&] {
        if (!markInFile)
            markInFile = fileText(path).contains("firstlaunched=true");
        {
            std::lock_guard lock(m);
            storing = true;
        }
        cv.notify_all();
    };
    f.seeding().initCoreData();
    guard.join();
    ASSERT_TRUE(markInFile.has_value()) << "no sample items were stored";
    EXPECT_TRUE(*markInFile) << "the samples were stored before the first start's mark was in the file";
}

TEST(Seeding, ExistingPresetSmartListIsNotDuplicated)
{
    SeedFixture f;
    f.addList(QStringLiteral("my notes"), true, QStringLiteral("notes"));
    f.save();
    f.seeding().createPresetSmartLists();
    FetchRequest notes(EntityKind::GroupItem);
    notes.predicate = Predicate::equals(QStringLiteral("presetId"), QStringLiteral("notes"));
    EXPECT_EQ(f.view()->count(notes), 1);
    EXPECT_EQ(Lists(f.store()).userSmartLists().size(), 6);
}

TEST(Seeding, SeededListsSelectWhatTheirNamesSay)
{
    SeedFixture f;
    f.addItem("mail", 1, QStringLiteral("alice@example.com"));
    f.addItem("mail-inside", 2, QStringLiteral("write to alice@example.com"));
    f.addItem("note", 3, QStringLiteral("a note"), {}, QString::fromLatin1(Seeding::kNotesApplication));
    f.addItem("picture", 4, std::nullopt, {QStringLiteral("public.png")});
    f.addItem("address", 5, QStringLiteral("https://example.org"));
    f.save();
    f.seeding().createPresetSmartLists();
    Lists lists(f.store());
    const std::vector<std::pair<QString, QStringList>> cases{
        {"email", {"mail"}}, {"notes", {"note"}}, {"image", {"picture"}}, {"link", {"address"}}, {"file", {}}, {"remote", {}}};
    for (const auto &[preset, expected] : cases) {
        GroupItem *list = nullptr;
        for (GroupItem *g : lists.userSmartLists())
            if (g->presetId() == preset)
                list = g;
        ASSERT_TRUE(list) << preset.toStdString();
        EXPECT_EQ(labels(lists.fetchItems(*list)), expected) << preset.toStdString();
    }
}
