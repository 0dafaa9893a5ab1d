// A copy with a representation over the pasteboard's size cap, as the shell takes it in.
#include "ShellFixture.h"

#include "foundation/UserDefaultsProperties.h"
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

    f.pasteboard.simulateCopy(QList<PasteboardContent>{{png, std::nullopt, DropReason::TooLarge}});
    ASSERT_TRUE(qvtest::waitUntil([&] { return told.count() == 1; }));
    qvtest::waitUntil([] { return false; }, 200);
    EXPECT_EQ(f.itemCount(), items);
    EXPECT_EQ(fileCount(), filesBefore);
    EXPECT_EQ(told.first().at(0).toString(), QStringLiteral("A copy larger than 64 MiB was not kept."));

    // Its other representations are kept, the one over the cap is not.
    f.pasteboard.simulateCopy(QList<PasteboardContent>{{text, QByteArray("the text of a large image")}, {png, std::nullopt, DropReason::TooLarge}});
    ASSERT_TRUE(qvtest::waitUntil([&] { return told.count() == 2 && f.itemCount() == items + 1; }));
    HistoryItem *item = ItemFetches::recent(*f.view(), 1).first();
    EXPECT_EQ(ItemContents::text(*item), QStringLiteral("the text of a large image"));
    EXPECT_EQ(item->contentsCount(), 1);
    EXPECT_TRUE(told.last().at(0).toString().startsWith(QLatin1String("Part of a copy was larger than 64 MiB")))
        << told.last().at(0).toString().toStdString();
    qvtest::waitUntil([] { return false; }, 200);
    EXPECT_EQ(told.count(), 2);
}

// Whatever the pasteboard dropped is told: for each reason in words that name its limit,
// several reasons listed; what is kept is only the representations that were read.
TEST(SizeCap, RepresentationsDroppedForSizeOrTimeAreToldInWordsThatNameTheLimit)
{
    ShellFixture f;
    f.pasteboard.maxBytes = 64ll * 1024 * 1024;
    f.pasteboard.maxCopyBytes = 256ll * 1024 * 1024;
    f.pasteboard.readLimitMs = 10000;
    f.launch();
    QSignalSpy told(f.delegate.get(), &AppDelegate::userNotified);
    const QString text = QStringLiteral("public.utf8-plain-text");
    const auto dropped = [](int k, DropReason why) {
        return PasteboardContent{QStringLiteral("application/x-qv-format-%1").arg(k), std::nullopt, why};
    };
    const struct {
        const char *what;
        QList<DropReason> drops;
        bool withText;
        QString words;
        DropReasons leftOut = {}; // what the item says was left out beside its representations
    } cases[] = {
        {"not read in time", {DropReason::TooSlow, DropReason::TooSlow}, false,
         QStringLiteral("A copy that was not read within 10 s was not kept.")},
        // The program that copied did not even hand its list of formats over in time.
        {"not listed in time", {}, false, QStringLiteral("A copy that was not read within 10 s was not kept."),
         DropReason::TooSlow},
        {"part not read in time", {DropReason::TooSlow}, true,
         QStringLiteral("Part of a copy was not read within 10 s and was not kept; the rest was.")},
        {"part past the copy's cap", {DropReason::CopyTooLarge}, true,
         QStringLiteral("Part of a copy went past 256 MiB in all and was not kept; the rest was.")},
        {"nothing within the copy's cap", {DropReason::CopyTooLarge}, false,
         QStringLiteral("A copy of more than 256 MiB in all was not kept.")},
        {"too large and not read in time", {DropReason::TooSlow, DropReason::TooLarge}, true,
         QStringLiteral("Parts of a copy were not kept (parts larger than 64 MiB; parts not read within 10 s); the rest was.")},
        {"too large for itself and for the copy", {DropReason::CopyTooLarge, DropReason::TooLarge}, false,
         QStringLiteral("A copy was not kept (parts larger than 64 MiB; parts past 256 MiB in all).")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const qint64 items = f.itemCount();
        const int before = int(told.count());
        QList<PasteboardContent> contents;
        if (c.withText)
            contents.append({text, QByteArray(c.what)});
        for (int k = 0; k < c.drops.size(); ++k)
            contents.append(dropped(k + 1, c.drops.at(k)));
        f.pasteboard.simulateCopy(QList<PasteboardItem>{PasteboardItem{contents, c.leftOut}});
        ASSERT_TRUE(qvtest::waitUntil([&] { return told.count() == before + 1 && f.itemCount() == items + (c.withText ? 1 : 0); }));
        EXPECT_EQ(told.last().at(0).toString(), c.words);
        if (c.withText) {
            HistoryItem *item = ItemFetches::recent(*f.view(), 1).first();
            EXPECT_EQ(item->contentsCount(), 1);
            EXPECT_EQ(ItemContents::text(*item), QString::fromLatin1(c.what));
        }
    }
    qvtest::waitUntil([] { return false; }, 200);
    EXPECT_EQ(told.count(), qsizetype(std::size(cases)));
}

// A file list cut to its first files (its owner offered more than the program keeps) is
// kept, and the user is told, as for the other parts left out; with the files' type
// switched off nothing is said of them.
TEST(SizeCap, AFileListCutToItsFirstFilesIsKeptAndTheUserIsTold)
{
    ShellFixture f;
    f.pasteboard.readLimitMs = 10000;
    f.launch();
    QSignalSpy told(f.delegate.get(), &AppDelegate::userNotified);
    const QString fileUrl = QStringLiteral("public.file-url");
    const QString text = QStringLiteral("public.utf8-plain-text");
    const auto fileList = [&](const QString &name, QList<PasteboardContent> more = {}) {
        QList<PasteboardItem> items;
        for (int i = 0; i < 3; ++i)
            items.append(PasteboardItem{{{fileUrl, QStringLiteral("file:///tmp/%1-%2").arg(name).arg(i).toUtf8()}}});
        items.first().contents += more;
        items.first().leftOut = DropReason::TooManyFiles;
        return items;
    };
    const struct {
        const char *what;
        QList<PasteboardItem> items;
        QString words;
    } cases[] = {
        {"files left out", fileList(QStringLiteral("a")), QStringLiteral("Only the first 1000 files of a copied file list were kept.")},
        {"files left out and a part not read in time",
         fileList(QStringLiteral("b"), {{QStringLiteral("application/x-qv-format-1"), std::nullopt, DropReason::TooSlow}}),
         QStringLiteral("Parts of a copy were not kept (parts not read within 10 s; files beyond the first 1000); the rest was.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const qint64 items = f.itemCount();
        const int before = int(told.count());
        f.pasteboard.simulateCopy(c.items);
        ASSERT_TRUE(qvtest::waitUntil([&] { return told.count() == before + 1 && f.itemCount() == items + 1; }));
        EXPECT_EQ(told.last().at(0).toString(), c.words);
        EXPECT_EQ(ItemFetches::recent(*f.view(), 1).first()->contentsCount(), 3);
    }

    // The files' type switched off: a copy of their names alone is kept, and the files
    // that were not are not spoken of.
    UserDefaultsProperties().setEnabledPasteboardTypes({text});
    QList<PasteboardItem> named = fileList(QStringLiteral("c"), {{text, QByteArray("three file names")}});
    const qint64 items = f.itemCount();
    const int before = int(told.count());
    f.pasteboard.simulateCopy(named);
    ASSERT_TRUE(qvtest::waitUntil([&] { return f.itemCount() == items + 1; }));
    qvtest::waitUntil([] { return false; }, 200);
    EXPECT_EQ(told.count(), before);
}
