/*
 * Checks that known chatter from Qt's media plug-ins and FFmpeg is moved to the "qv.library"
 * category while similar messages pass unchanged. The handler record() is installed first, the
 * library filter goes in front of it, and FFmpeg's log is routed last. The same batch of messages
 * then runs twice through recordWhile(), with the category's debug lines off and then on. Handler
 * and test share the pointer `received`, which is set only during a recording.
 */
#include "foundation/LibraryMessages.h"

#include <QLoggingCategory>
#include <QStringList>

#include <cstdarg>

#include <dlfcn.h>

#include <gtest/gtest.h>

namespace {

Q_LOGGING_CATEGORY(lcOwn, "qv.test.own", QtDebugMsg)

QStringList *received = nullptr;

// Writes each message as "kind|category|text", so that a change of level or category shows up in
// the comparison. Messages that arrive outside a recording are dropped.
void record(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Indexed by the numeric value of QtMsgType, in which info comes last, after fatal.
    static const char *const kinds[] = {"debug", "warning", "critical", "fatal", "info"};
    if (received)
        received->append(QString::fromLatin1(kinds[type]) + QLatin1Char('|') + QString::fromLatin1(context.category ? context.category : "?")
                         + QLatin1Char('|') + message);
}

// FFmpeg's own log call, as the media plug-in's libraries make it.
void avLog(int level, const char *format, ...)
{
    // Opened at the first call, not at program start: the test first checks that installing the
    // handler leaves this library unloaded.
    static void *avutil = ::dlopen("libavutil.so.57", RTLD_NOW);
    static auto log = reinterpret_cast<void (*)(void *, int, const char *, va_list)>(avutil ? ::dlsym(avutil, "av_vlog") : nullptr);
    // ASSERT_TRUE returns from this helper only; the calling test goes on.
    ASSERT_TRUE(log) << "libavutil.so.57 with av_vlog";
    va_list args;
    va_start(args, format);
    log(nullptr, level, format, args);
    va_end(args);
}

std::string joined(const QStringList &lines)
{
    return lines.join(QLatin1Char('\n')).toStdString();
}

struct Recorded {
    QStringList lines;
    std::string stderrText;
};

// What reaches the handler (behind the library filter) and the standard error while `say` runs.
template<typename Say>
Recorded recordWhile(Say say)
{
    Recorded r;
    received = &r.lines;
    testing::internal::CaptureStderr();
    say();
    r.stderrText = testing::internal::GetCapturedStderr();
    // The pointer refers to a local object, so it is cleared before that object is handed back.
    received = nullptr;
    return r;
}

} // namespace

// What Qt 6.4's media plug-ins and FFmpeg print at normal use goes to the debug lines of
// "qv.library", off by default; nothing else does, however alike.
TEST(LibraryMessages, WhatLibrariesSayAtNormalUseIsADebugLineOfItsOwn)
{
    // Near twins on purpose: the first text is rerouted as a default debug message, but not when
    // it is longer, a warning, or in another category.
    auto emitAll = [] {
        qDebug() << ">>>> listing codecs";
        qDebug() << ">>>> listing codecs and more";
        qWarning("%s", ">>>> listing codecs");
        qCDebug(lcOwn) << ">>>> listing codecs";
        qDebug() << "Checking HW acceleration for decoder" << "h264";
        qDebug() << "    Checking HW context:" << "vdpau";
        qWarning("    Could not create hw context: -1 Operation not permitted");
        qWarning("PulseAudioService: pa_context_connect() failed");
        qWarning("PulseAudioService: pa_context_connect() failed twice");
        qDebug("%s", "our own debug line");
        avLog(16, "Cannot load %s\n", "libcuda.so.1"); // AV_LOG_ERROR
        avLog(8, "%s\n", "a fatal decoder error");      // AV_LOG_FATAL
    };
    // These five arrive unchanged in both runs; the second expectation picks them by index to
    // place them among the rerouted lines.
    const QStringList passed{
        QStringLiteral("debug|default|>>>> listing codecs and more"),
        QStringLiteral("warning|default|>>>> listing codecs"),
        QStringLiteral("debug|qv.test.own|>>>> listing codecs"),
        QStringLiteral("warning|default|PulseAudioService: pa_context_connect() failed twice"),
        QStringLiteral("debug|default|our own debug line"),
    };

    // Qt keeps one handler at a time, so record() must be in place before install(); in the other
    // order it would displace the filter.
    const QtMessageHandler before = qInstallMessageHandler(record);
    qv::LibraryMessages::install();
    // The handler alone loads no FFmpeg: that comes with the first use of the media kit.
    EXPECT_EQ(::dlopen("libavutil.so.57", RTLD_NOW | RTLD_NOLOAD), nullptr);
    qv::LibraryMessages::routeMediaLog();
    // RTLD_NOLOAD yields a handle only for a library already in the process, so it was
    // routeMediaLog() that loaded it, not this probe.
    EXPECT_NE(::dlopen("libavutil.so.57", RTLD_NOW | RTLD_NOLOAD), nullptr);
    Recorded quiet = recordWhile(emitAll);
    // The fatal message is passed on as a warning and so survives with debug lines off; the error
    // at level 16 is only a debug line.
    EXPECT_EQ(joined(quiet.lines), joined(passed + QStringList{QStringLiteral("warning|qv.library|FFmpeg: a fatal decoder error")}));
    // By default FFmpeg logs to standard error, so the empty text shows that the routing has
    // replaced that output.
    EXPECT_EQ(quiet.stderrText, "");

    QLoggingCategory::setFilterRules(QStringLiteral("qv.library.debug=true"));
    Recorded shown = recordWhile(emitAll);
    QLoggingCategory::setFilterRules(QString());
    qInstallMessageHandler(before);
    // All twelve messages in the order sent. Former warnings now read "debug", and FFmpeg's lines
    // have lost their final newline.
    EXPECT_EQ(joined(shown.lines), joined(QStringList{
                               QStringLiteral("debug|qv.library|>>>> listing codecs"),
                               passed.at(0),
                               passed.at(1),
                               passed.at(2),
                               QStringLiteral("debug|qv.library|Checking HW acceleration for decoder h264"),
                               QStringLiteral("debug|qv.library|    Checking HW context: vdpau"),
                               QStringLiteral("debug|qv.library|    Could not create hw context: -1 Operation not permitted"),
                               QStringLiteral("debug|qv.library|PulseAudioService: pa_context_connect() failed"),
                               passed.at(3),
                               passed.at(4),
                               QStringLiteral("debug|qv.library|FFmpeg: Cannot load libcuda.so.1"),
                               QStringLiteral("warning|qv.library|FFmpeg: a fatal decoder error"),
                           }));
    EXPECT_EQ(shown.stderrText, "");
}
