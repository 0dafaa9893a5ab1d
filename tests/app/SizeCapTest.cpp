// A copy with a representation over the pasteboard's size cap, as the shell takes it in.
#include "ShellFixture.h"

#include "history/ItemContents.h"
#include "store/ContentFileStorage.h"
#include "store/HistoryItem.h"

#include <QDir>

using namespace qv;

// The representation over the cap leaves no content and no file; a copy with nothing else
// leaves no item. The user is told once per such copy, beside the tray icon, in words that
// name the cap.
TEST(SizeCap, ACopyOverTheCapLeavesNoItemNorFileAndTheUserIsToldOnce)
{
    ShellFixture f;
    f.pasteboard.maxBytes = 64ll * 1024 * 1024;
    f.launch();
    QSignalSpy told(f.delegate.get(), &AppDelegate::userNotified);
    const ContentFileStorage files;
    const auto fileCount = [&files] { return QDir(files.directory()).entryList(QDir::Files).size(); };
    const qint64 items = f.itemCount();
    const qsizetype filesBefore = fileCount();
    const QString png = QStringLiteral("public.png");
    const QString text = QStringLiteral("public.utf8-plain-text");

    f.pasteboard.simulateCopy(QList<PasteboardContent>{{png, std::nullopt, true}});
    ASSERT_TRUE(qvtest::waitUntil([&] { return told.count() == 1; }));
    qvtest::waitUntil([] { return false; }, 200);
    EXPECT_EQ(f.itemCount(), items);
    EXPECT_EQ(fileCount(), filesBefore);
    EXPECT_EQ(told.first().at(0).toString(), QStringLiteral("A copy larger than 64 MiB was not kept."));

    // Its other representations are kept, the one over the cap is not.
    f.pasteboard.simulateCopy(QList<PasteboardContent>{{text, QByteArray("the text of a large image")}, {png, std::nullopt, true}});
    ASSERT_TRUE(qvtest::waitUntil([&] { return told.count() == 2 && f.itemCount() == items + 1; }));
    HistoryItem *item = ItemFetches::recent(*f.view(), 1).first();
    EXPECT_EQ(ItemContents::text(*item), QStringLiteral("the text of a large image"));
    EXPECT_EQ(item->contentsCount(), 1);
    EXPECT_TRUE(told.last().at(0).toString().startsWith(QLatin1String("Part of a copy was larger than 64 MiB")))
        << told.last().at(0).toString().toStdString();
    qvtest::waitUntil([] { return false; }, 200);
    EXPECT_EQ(told.count(), 2);
}
