/*
 * Reads paths of many kinds through RegularFile::read() and checks both the bytes and the reason
 * for a refusal, then checks that DesktopEntry::load() turns down the same sort of input. Each
 * test builds its files in its own temporary folder, which is deleted when the test ends. The size
 * cap is inclusive and is passed in by the caller.
 */
#include "platform/DesktopEntry.h"
#include "platform/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using qv::RegularFile;

namespace {

// Returns only after the QFile destructor has closed the file, so the content is flushed before a
// caller opens the path.
QString write(const QTemporaryDir &dir, const QString &name, const QByteArray &content)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(content);
    return path;
}

} // namespace

// Paths named by others: only regular files within the cap are read, and nothing blocks
// or reads without end (a FIFO without a writer, a link to /dev/zero, /proc files that
// report a size of 0).
TEST(RegularFile, ReadsOnlyRegularFilesWithinTheCap)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    // Without a writer, an ordinary blocking open of this FIFO for reading would hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString zero = dir.filePath(QStringLiteral("zero.jpeg"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), zero));
    const QString small = write(dir, QStringLiteral("small"), "0123456789");
    const QString link = dir.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(small, link));

    struct Case {
        QString path;
        qint64 cap;
        std::optional<QByteArray> bytes;
        RegularFile::Error error;
    };
    // The ten-byte file passes with a cap of 10 and fails with 9. Links are judged by their
    // target: one to a regular file is read, one to a device is refused. The empty file with a cap
    // of 0 gives present but empty bytes, not a missing result.
    const Case cases[] = {
        {small, 10, QByteArray("0123456789"), RegularFile::Error::None},
        {link, 10, QByteArray("0123456789"), RegularFile::Error::None},
        {write(dir, QStringLiteral("empty"), {}), 0, QByteArray(), RegularFile::Error::None},
        {small, 9, std::nullopt, RegularFile::Error::TooLarge},
        {QStringLiteral("/proc/self/status"), 16, std::nullopt, RegularFile::Error::TooLarge},
        {zero, 1 << 20, std::nullopt, RegularFile::Error::NotRegular},
        {fifo, 1 << 20, std::nullopt, RegularFile::Error::NotRegular},
        {dir.path(), 1 << 20, std::nullopt, RegularFile::Error::NotRegular},
        {dir.filePath(QStringLiteral("missing")), 1 << 20, std::nullopt, RegularFile::Error::Unreadable},
        {QString(), 1 << 20, std::nullopt, RegularFile::Error::Unreadable},
    };
    for (const Case &c : cases) {
        // Starts as an error so that the None cases pass only if read() sets the value on success
        // too.
        RegularFile::Error error = RegularFile::Error::Unreadable;
        const auto bytes = RegularFile::read(c.path, c.cap, &error);
        EXPECT_EQ(bytes, c.bytes) << c.path.toStdString();
        EXPECT_EQ(error, c.error) << c.path.toStdString();
    }
    // A /proc file says its size is 0 and still has content.
    EXPECT_TRUE(RegularFile::read(QStringLiteral("/proc/self/status"), 1 << 20).value_or(QByteArray()).contains("Name:"));
}

TEST(RegularFile, ADesktopFileThatIsNotARegularFileIsNoEntry)
{
    QTemporaryDir dir;
    const QString zero = dir.filePath(QStringLiteral("zero.desktop"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), zero));
    EXPECT_FALSE(qv::DesktopEntry::load(zero).has_value());
    // The filler alone equals the cap, and the 23 bytes before it push the file over. Being one
    // long comment line, it leaves size as the reason for refusal.
    EXPECT_FALSE(qv::DesktopEntry::load(write(dir, QStringLiteral("huge.desktop"), "[Desktop Entry]\nName=x\n" + QByteArray(qv::DesktopEntry::kMaxFileBytes, '#')))
                     .has_value());
    const auto ok = qv::DesktopEntry::load(write(dir, QStringLiteral("ok.desktop"), "[Desktop Entry]\nName=Editor\n"));
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(ok->value(QStringLiteral("Name")), QStringLiteral("Editor"));
}
