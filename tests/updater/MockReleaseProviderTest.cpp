/*
 * Puts the mock provider's simulated download through the real signature check and the real
 * extractor, so that tests built on the mock work with archives the updater accepts. Time is a
 * manual scheduler: a download is started, the scheduler is moved on, and only then are the
 * results read. The signature is asked for after the download, under the archive's name plus
 * ".sig", and has to fit the file that the download wrote.
 */
#include "MockReleaseProvider.h"
#include "UpdaterTestSupport.h"

#include "testmain/ManualScheduler.h"
#include "updater/ArchiveExtractor.h"
#include "updater/ReleaseSignature.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qv;

TEST(MockReleaseProvider, SimulatesStepsThenDeliversASignedArchive)
{
    QTemporaryDir dir;
    const QString feed = dir.filePath(QStringLiteral("feed.json"));
    updatertest::writeFile(feed, "[]");
    const auto key = updatertest::makeKeyPair();
    // Zero steps and one step both expect a single report at the full size.
    const struct {
        int steps;
        QList<qint64> progressSteps;
    } cases[] = {{0, {1}}, {1, {1}}, {4, {1, 2, 3, 4}}};
    for (const auto &c : cases) {
        qvtest::ManualScheduler scheduler;
        MockReleaseProvider provider(feed, key.secretKey, scheduler, c.steps, std::chrono::milliseconds(50));
        ReleaseAsset asset;
        asset.name = QStringLiteral("quorvella-2.0.0-linux-x86_64.tar.xz");
        const QString destination = dir.filePath(QStringLiteral("download-%1").arg(c.steps));
        QList<qint64> seen;
        qint64 total = 0;
        bool finished = false;
        ReleaseProvider::DownloadHandlers h;
        h.progress = [&](qint64 received, qint64 t) {
            seen << received;
            total = t;
        };
        h.finished = [&](std::optional<UpdateError> e) { finished = !e; };
        provider.download(asset, destination, nullptr, h);
        // The longest case needs 4 steps of 50 ms, 200 ms in all, so one second finishes each of
        // them.
        scheduler.advance(std::chrono::seconds(1));
        ASSERT_TRUE(finished) << c.steps;
        QList<qint64> steps;
        // Turns byte counts back into step numbers: of 400 bytes in 4 steps, 100 gives 1 and 400
        // gives 4. Without the max, zero steps would turn each count into 0.
        for (qint64 s : seen)
            steps << s * std::max(1, c.steps) / total;
        EXPECT_EQ(steps, c.progressSteps) << c.steps;

        // Unset means that no answer came; a failed request is stored as empty bytes instead.
        std::optional<QByteArray> signature;
        ReleaseAsset sig = asset;
        sig.name += QStringLiteral(".sig");
        provider.fetchAssetData(sig, nullptr, [&](Result<QByteArray> r) { signature = r.ok() ? r.value() : QByteArray(); });
        scheduler.runPending();
        ASSERT_TRUE(signature);
        EXPECT_TRUE(ReleaseSignature::verifyFile(destination, *signature, key.publicKey));

        const QString out = dir.filePath(QStringLiteral("out-%1").arg(c.steps));
        QDir().mkdir(out);
        EXPECT_EQ(ArchiveExtractor::extract(destination, out), std::nullopt);
        EXPECT_TRUE(QFileInfo(out + QStringLiteral("/quorvella-2.0.0/bin/quorvella")).isExecutable());
    }
}

TEST(MockAppArchive, MakesOnlyTarForms)
{
    QTemporaryDir dir;
    EXPECT_EQ(MockAppArchive::treeName(QStringLiteral("quorvella-2.0.0-linux-x86_64.tar.gz")), QStringLiteral("quorvella-2.0.0"));
    EXPECT_EQ(MockAppArchive::make(dir.filePath(QStringLiteral("a.tar.gz")), QStringLiteral("mock-2.0.0.tar.gz")), std::nullopt);
    EXPECT_TRUE(MockAppArchive::make(dir.filePath(QStringLiteral("a.dmg")), QStringLiteral("mock-2.0.0.dmg")).has_value());
    // The staging folder is gone after packing.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{QStringLiteral("a.tar.gz")});
}
