/*
 * Checks the log's switch, its line format and its helpers for marks and file names. Output is
 * caught by redirecting stderr around a callback, then compared as a whole. The switch is shared
 * by the process, so a test that turns it on has to turn it off again.
 */
#include "foundation/AULog.h"

#include <gtest/gtest.h>

using namespace qv;

namespace {
std::string captureStderr(const std::function<void()> &f)
{
    testing::internal::CaptureStderr();
    f();
    return testing::internal::GetCapturedStderr();
}
} // namespace

TEST(AULog, SwitchedOffByDefaultAndWritesNothing)
{
    ASSERT_FALSE(AULog::isEnabled());
    // Stdout is caught as well, so that output sent to the wrong stream would also fail the test.
    testing::internal::CaptureStdout();
    const std::string err = captureStderr([] {
        AULOG(error, "Failed", 3);
        AULog::logMessage("/x/Store.cpp", "load()", LogLevel::info, QStringLiteral("msg"));
        AULog::logItems("/x/Store.cpp", "load()", {QStringLiteral("a")});
    });
    EXPECT_EQ(err, "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(AULog, WritesTheSpecifiedFormatWhenSwitchedOn)
{
    AULog::setEnabled(true);
    const std::string err = captureStderr([] {
        AULog::log("/src/store/Store.cpp", "load()", LogLevel::warning, "Loaded", 3);
        AULog::log("/src/View+Extras.generated.cpp", "body", LogLevel::verbose, QStringLiteral("x"));
        AULog::logMessage("Store.cpp", "f()", LogLevel::info, QStringLiteral("Saved"));
    });
    // Left on, the switch would break the test that expects logging to be off by default.
    AULog::setEnabled(false);
    // The verbose line carries no mark, and View+Extras.generated.cpp is cut at its first dot.
    const QString expected = QString::fromUtf8("Store.load():  \U0001F7E1  Loaded 3\n"
                                               "View+Extras.body:   x\n"
                                               "Store.f():  \U0001F7E3  Saved\n");
    EXPECT_EQ(QString::fromStdString(err), expected);
}

TEST(AULog, MarksAndBaseNames)
{
    for (LogLevel l : {LogLevel::verbose, LogLevel::info, LogLevel::node, LogLevel::warning, LogLevel::error})
        EXPECT_EQ(logLevelFromMark(logLevelMark(l)), l);
    EXPECT_EQ(logLevelFromMark(QStringLiteral("x")), std::nullopt);
    EXPECT_EQ(AULog::baseName("/a/b/HistoryItem.swift"), QStringLiteral("HistoryItem"));
    // A name of nothing but dots comes back whole, while one leading dot is skipped.
    EXPECT_EQ(AULog::baseName("..."), QStringLiteral("..."));
    EXPECT_EQ(AULog::baseName(".hidden.cpp"), QStringLiteral("hidden"));
}
