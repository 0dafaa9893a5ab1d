#include "foundation/LibraryMessages.h"

#include <QMessageLogContext>

#include <atomic>
#include <cstring>

namespace qv::LibraryMessages {

namespace {

struct KnownLine {
    QtMsgType type;
    const char *category;
    const char *text;
};

constexpr KnownLine kKnownLines[] = {
    {QtDebugMsg, "default", ">>>> listing codecs"},
};

std::atomic<QtMessageHandler> previousHandler{nullptr};

void filter(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (isKnownLibraryLine(type, context.category, message))
        return;
    if (QtMessageHandler previous = previousHandler.load())
        previous(type, context, message);
}

} // namespace

bool isKnownLibraryLine(QtMsgType type, const char *category, const QString &message)
{
    for (const KnownLine &line : kKnownLines)
        if (type == line.type && category && std::strcmp(category, line.category) == 0 && message == QLatin1String(line.text))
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
