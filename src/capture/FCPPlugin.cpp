#include "capture/FCPPlugin.h"

#include "capture/CaptureLog.h"
#include "capture/FinalCutProData.h"
#include "capture/FinalCutProPasteboardManager.h"

#include <QLocale>

namespace qv {

FCPPlugin::FCPPlugin(QString pasteboardType) : pasteboardType_(std::move(pasteboardType)) {}

bool FCPPlugin::canProcess(const QStringList &contentTypes) const
{
    return contentTypes.contains(pasteboardType_, Qt::CaseSensitive);
}

std::optional<FCPPlugin::ClipUpdate> FCPPlugin::clipUpdate(const QByteArray &pasteboardBytes)
{
    if (pasteboardBytes.isEmpty())
        return std::nullopt;
    FinalCutProData data;
    data.archivedObjects(pasteboardBytes);
    const QString name = FinalCutProPasteboardManager::decode(data.ffPlist(), QString());
    const QString duration = data.durationText();
    if (name.isEmpty() && duration.isEmpty()) {
        qCInfo(lcFcp) << "clip data unreadable; item left unchanged," << pasteboardBytes.size() << "bytes";
        return std::nullopt;
    }
    // Name and duration joined by a space; a missing part leaves no stray space.
    QString text = name;
    if (!duration.isEmpty())
        text += (text.isEmpty() ? QString() : QStringLiteral(" ")) + duration;
    return ClipUpdate{FCPCustomData(name, duration), text};
}

namespace {

QString formattedDate(const QDateTime &when)
{
    if (!when.isValid())
        return {};
    const QLocale locale;
    const QDateTime local = when.toLocalTime();
    return locale.toString(local.date(), QLocale::ShortFormat) + QLatin1Char(' ')
           + locale.toString(local.time(), QLocale::ShortFormat);
}

} // namespace

QString FCPPlugin::displayTitle(const RowFacts &item) const
{
    if (canProcess(item.contentTypes)) {
        if (item.customData)
            return item.customData->displayName();
        if (item.title)
            return *item.title;
        if (item.text)
            return *item.text;
    } else {
        if (item.text)
            return *item.text;
        if (item.title)
            return *item.title;
    }
    return formattedDate(item.lastCopiedAt);
}

QString FCPPlugin::displayDetail(const RowFacts &item) const
{
    if (canProcess(item.contentTypes) && item.customData)
        return item.customData->duration();
    return {};
}

} // namespace qv
