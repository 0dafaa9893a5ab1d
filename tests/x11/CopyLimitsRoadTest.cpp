// The real program against copies at the edges of what it keeps: a copy over the size cap,
// and bursts of copies made faster than a person does by programs that copy and end.
#include "ClipboardOwnerWatch.h"
#include "ShellProcess.h"

#include "store/SqliteDatabase.h"

#include <QDir>
#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace {

using namespace qvshell;

qint64 storedItems(const Shell &shell)
{
    qv::StoreError error;
    auto db = qv::SqliteDatabase::open(shell.storePath(), false, false, &error);
    if (!db)
        return -1;
    qv::SqlStatement s = db->prepare(QStringLiteral("SELECT count(*) FROM HistoryItem"));
    return s.step() ? s.int64(0) : -1;
}

qsizetype contentFiles(const Shell &shell)
{
    return QDir(QFileInfo(shell.storePath()).path() + QStringLiteral("/PrivateData/HistoryItemContents"))
        .entryList(QDir::Files)
        .size();
}

// An image just over the cap (64 MiB, as the README says): no item, no file, a message
// beside the tray icon; the program goes on with the next copy.
TEST(CopyLimitsRoad, ACopyOverTheSizeCapLeavesNoItemNorFileAndIsToldBesideTheTrayIcon)
{
    Shell shell;
    shell.start();
    ASSERT_TRUE(shell.waitFor("services-started"));
    ASSERT_TRUE(qvtest::waitUntil([] { return trayIconGeometry().has_value(); }));
    ASSERT_TRUE(copyWithXclip("before the large image"));
    ASSERT_TRUE(qvtest::waitUntil([&] { return shell.run({QStringLiteral("get"), QStringLiteral("1")}).out == "before the large image"; }));
    ASSERT_TRUE(qvtest::waitUntil([&] { return contentFiles(shell) > 0; }));
    const qint64 items = storedItems(shell);
    const qsizetype files = contentFiles(shell);

    QByteArray png(64 * 1024 * 1024 + 4096, Qt::Uninitialized);
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(png.data()), png.size() / 4);
    png.replace(0, 8, QByteArray("\x89PNG\r\n\x1a\n", 8));
    ASSERT_TRUE(copyWithXclip(png, QStringLiteral("image/png")));
    EXPECT_TRUE(qvtest::waitUntil([] { return programShowsAMessage(); }, 30000)) << "no message beside the tray icon";
    EXPECT_EQ(storedItems(shell), items);
    EXPECT_EQ(contentFiles(shell), files);
    EXPECT_EQ(shell.run({QStringLiteral("get"), QStringLiteral("1")}).out, "before the large image");

    ASSERT_TRUE(copyWithXclip("after the large image"));
    EXPECT_TRUE(qvtest::waitUntil([&] { return shell.run({QStringLiteral("get"), QStringLiteral("1")}).out == "after the large image"; }));
    EXPECT_EQ(shell.terminate(), 0);
    const QByteArray printed = shell.output() + shell.errors();
    EXPECT_FALSE(printed.contains("iCloud")) << printed.constData();
    EXPECT_FALSE(printed.contains(".public.png")) << "an internal file name in the log";
}

} // namespace
