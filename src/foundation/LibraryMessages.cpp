#include "foundation/LibraryMessages.h"

#include <QLoggingCategory>
#include <QMessageLogContext>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <dlfcn.h>

namespace qv::LibraryMessages {

// Off below info: QT_LOGGING_RULES="qv.library.debug=true" shows what the libraries said.
Q_LOGGING_CATEGORY(lcLibrary, "qv.library", QtInfoMsg)

namespace {

struct KnownLine {
    QtMsgType type;
    const char *category;
    const char *text;
    bool prefix; // the library adds a name or a number after the text
};

// What Qt 6.4's media plug-ins print at normal use. Their category is Qt's "default".
constexpr KnownLine kKnownLines[] = {
    // The FFmpeg plug-in, each time it builds its table of formats.
    {QtDebugMsg, "default", ">>>> listing codecs", false},
    // Its probe of hardware decoders, at every clip that starts.
    {QtDebugMsg, "default", "Checking HW acceleration for decoder", true},
    {QtDebugMsg, "default", "    Checking HW context:", true},
    {QtDebugMsg, "default", "    Using above hw context.", false},
    {QtDebugMsg, "default", "    Could not create hw context:", true},
    {QtWarningMsg, "default", "    Could not create hw context:", true},
    {QtDebugMsg, "default", "    No HW accelerators found, using SW decoding.", false},
    {QtDebugMsg, "default", "failed to init HW frame context", false},
    // The audio devices' PulseAudio service in a session without a sound server: every
    // start; the program plays no sound then and says nothing more about it.
    {QtWarningMsg, "default", "PulseAudioService: pa_context_connect() failed", false},
};

std::atomic<QtMessageHandler> previousHandler{nullptr};

void filter(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    QtMessageHandler previous = previousHandler.load();
    if (!previous)
        return;
    if (!isKnownLibraryLine(type, context.category, message)) {
        previous(type, context, message);
        return;
    }
    if (!lcLibrary().isDebugEnabled())
        return;
    QMessageLogContext library(context.file, context.line, context.function, lcLibrary().categoryName());
    previous(QtDebugMsg, library, message);
}

// FFmpeg writes its own log (the hardware probe's "Cannot load libcuda.so.1", "VDPAU
// device creation ... failed") straight to the standard error. Its callback is set here,
// in the library the media plug-in links, so the lines come to the category above:
// FFmpeg's fatal errors as warnings, everything else as debug lines.
using AvLogCallback = void (*)(void *, int, const char *, va_list);
constexpr int kAvLogFatal = 8; // AV_LOG_FATAL

void ffmpegLine(void *, int level, const char *format, va_list args)
{
    const bool warning = level <= kAvLogFatal;
    if (!format || (warning ? !lcLibrary().isWarningEnabled() : !lcLibrary().isDebugEnabled()))
        return;
    char line[1024];
    va_list copy;
    va_copy(copy, args);
    std::vsnprintf(line, sizeof line, format, copy);
    va_end(copy);
    const QString text = QString::fromLocal8Bit(line).trimmed();
    if (text.isEmpty())
        return;
    if (warning)
        qCWarning(lcLibrary, "FFmpeg: %s", qUtf8Printable(text));
    else
        qCDebug(lcLibrary, "FFmpeg: %s", qUtf8Printable(text));
}

} // namespace

void routeMediaLog()
{
    static std::atomic<bool> routed{false};
    if (routed.exchange(true))
        return;
    // Loaded here and kept: the plug-in loads the same library next. Not at start: FFmpeg
    // brings a dozen hardware-decoding libraries along, and most sessions play nothing.
    void *avutil = ::dlopen("libavutil.so.57", RTLD_NOW | RTLD_GLOBAL);
    if (!avutil)
        return;
    if (auto setCallback = reinterpret_cast<void (*)(AvLogCallback)>(::dlsym(avutil, "av_log_set_callback")))
        setCallback(ffmpegLine);
}

bool isKnownLibraryLine(QtMsgType type, const char *category, const QString &message)
{
    if (!category)
        return false;
    for (const KnownLine &line : kKnownLines)
        if (type == line.type && std::strcmp(category, line.category) == 0
            && (line.prefix ? message.startsWith(QLatin1String(line.text)) : message == QLatin1String(line.text)))
            return true;
    return false;
}

void install()
{
    static std::atomic<bool> installed{false};
    if (installed.exchange(true))
        return;
    // Qt hands back its default handler when no other was installed.
    previousHandler.store(qInstallMessageHandler(filter));
}

} // namespace qv::LibraryMessages
